#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Windows program with its installer under Wine, silently, in a prefix of its own:
# the files of the zip's folder, the Start menu shortcut and the Apps & features entry must be
# there, the installed program must show its setup window, and a silent uninstall must leave
# none of them behind.
#   tests/program/check_installer.sh INSTALLER ZIP FOLDER WINEPREFIX
set -euo pipefail
installer=$(realpath "$1")
zip=$(realpath "$2")
top=$3
prefix=$4
for tool in Xvfb xdotool unzip; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

work=$(mktemp -d /tmp/tandavox-installer-XXXXXX)
pids=()
cleanup() {
    kill "${pids[@]}" 2>/dev/null || true
    WINEPREFIX=$prefix /usr/lib/wine/wineserver64 -k 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Nothing of the caller's Qt or DLL settings reaches the programs; Wine's menu builder would
# copy the shortcut into the host's own menu.
while IFS= read -r variable; do unset "$variable"; done < <(compgen -e | grep -E '^(WINE)?QT_' || true)
unset WINEPATH DISPLAY
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d
wine() { /usr/lib/wine/wine64 "$@"; }
if [ ! -f "$prefix/system.reg" ]; then
    # Without a display, so that no dialog offers to install Wine's .NET or browser.
    wine wineboot --init >/dev/null 2>&1
    /usr/lib/wine/wineserver64 -w
fi

folder="$prefix/drive_c/Program Files/Tandavox"
shortcut="$prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Tandavox.lnk"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tandavox'
entry() { wine reg query "$key" 2>/dev/null | tr -d '\r'; }
# What an earlier run that failed half-way left.
rm -rf "$folder" "$shortcut"
wine reg delete "$key" /f >/dev/null 2>&1 || true

echo "installing: $(basename "$installer") /S"
wine "$installer" /S
/usr/lib/wine/wineserver64 -w

# The same files as the zip's folder, and the uninstaller.
unzip -Z1 "$zip" | grep -v '/$' | sed "s|^$top/||" | LC_ALL=C sort >"$work/expected"
echo uninstall.exe >>"$work/expected"
LC_ALL=C sort -o "$work/expected" "$work/expected"
[ -d "$folder" ] || { echo "nothing was installed in C:\\Program Files\\Tandavox"; exit 1; }
(cd "$folder" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) >"$work/installed"
if ! diff -u "$work/expected" "$work/installed"; then
    echo "the installed files are not the zip's"
    exit 1
fi
for file in tandavox.exe Qt6Core.dll platforms/qwindows.dll; do
    cmp -s <(unzip -p "$zip" "$top/$file") "$folder/$file" ||
        { echo "the installed $file is not the zip's"; exit 1; }
done
[ -s "$shortcut" ] || { echo "no shortcut in the Start menu"; exit 1; }
grep -qa 'tandavox.exe' "$shortcut" || { echo "the shortcut does not start tandavox.exe"; exit 1; }

entry >"$work/entry"
value() { awk -v name="$1" '$1 == name { $1 = ""; $2 = ""; sub(/^  */, ""); print }' "$work/entry"; }
check_value() {
    local got
    got=$(value "$1")
    [ "$got" = "$2" ] || { echo "Apps & features: $1 is '$got', not $2"; cat "$work/entry"; exit 1; }
}
check_value DisplayName 'Tandavox'
check_value DisplayVersion '1.00'
check_value Publisher 'The Tandavox developers'
check_value DisplayIcon 'C:\Program Files\Tandavox\tandavox.exe,0'
check_value UninstallString '"C:\Program Files\Tandavox\uninstall.exe"'
# In KiB: the DLLs alone are some megabytes.
size=$(value EstimatedSize)
[ $((size)) -gt 1024 ] || { echo "Apps & features: EstimatedSize is '$size'"; exit 1; }
echo "installed: $(wc -l <"$work/installed") files, the shortcut, and the entry of $((size)) KiB"

# The installed program, started as the shortcut starts it, from another folder.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
(cd "$work" && DISPLAY=:$(cat "$work/display") WINEQT_FORCE_STDERR_LOGGING=1 \
    exec /usr/lib/wine/wine64 'C:\Program Files\Tandavox\tandavox.exe') >"$work/program.log" 2>&1 &
program=$!
pids+=($program)
shown=
for _ in $(seq 300); do
    for id in $(DISPLAY=:$(cat "$work/display") xdotool search --onlyvisible --name '^Tandavox$' 2>/dev/null); do
        [ "$(DISPLAY=:$(cat "$work/display") xdotool getwindowname "$id")" = Tandavox ] && shown=yes
    done
    [ -n "$shown" ] && break
    kill -0 "$program" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$shown" ]; then
    echo "the installed program showed no setup window; it said:"
    cat "$work/program.log"
    exit 1
fi
echo "the installed program shows its setup window"
kill "$program"
wait "$program" 2>/dev/null || true
/usr/lib/wine/wineserver64 -k 2>/dev/null || true
/usr/lib/wine/wineserver64 -w

# The uninstaller copies itself away to delete itself, and returns at once.
echo "uninstalling: uninstall.exe /S"
wine 'C:\Program Files\Tandavox\uninstall.exe' /S
for _ in $(seq 300); do
    [ ! -e "$folder" ] && [ ! -e "$shortcut" ] && ! entry | grep -q DisplayName && break
    sleep 0.1
done
/usr/lib/wine/wineserver64 -w
left=()
[ ! -e "$folder" ] || left+=("C:\\Program Files\\Tandavox: $(cd "$folder" && find . | tr '\n' ' ')")
[ ! -e "$shortcut" ] || left+=("the Start menu shortcut")
! entry | grep -q . || left+=("the Apps & features entry")
if [ ${#left[@]} -gt 0 ]; then
    printf 'the uninstaller left %s\n' "${left[@]}"
    exit 1
fi
echo "uninstalled: no file, shortcut or entry is left"

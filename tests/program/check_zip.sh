#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Unpacks the Windows zip into a clean folder, away from the build and from Qt, and starts the
# program from there under Wine on a virtual X display, with no folder of DLLs but its own:
# it must show the setup window and keep running. The zip holds one folder, FOLDER, with the
# program, its licences and its README in it.
#   tests/program/check_zip.sh ZIP FOLDER WINEPREFIX
# The prefix is its own: one that windowless tests share has a desktop without a display.
set -euo pipefail
zip=$(realpath "$1")
top=$2
prefix=$3
# CTest reads this code as a skip.
for tool in Xvfb xdotool unzip; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

folder=$(mktemp -d /tmp/tandavox-zip-XXXXXX)
pids=()
cleanup() {
    kill "${pids[@]}" 2>/dev/null || true
    WINEPREFIX=$prefix /usr/lib/wine/wineserver64 -k 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$folder" "$folder.log" "$folder.display"
}
trap cleanup EXIT
unzip -q "$zip" -d "$folder"
tops=$(unzip -Z1 "$zip" | sed 's|/.*||' | sort -u | tr '\n' ' ')
[ "$tops" = "$top " ] || { echo "the zip's top level holds $tops, not the one folder $top"; exit 1; }
for file in tandavox.exe COPYING.txt Qt-licence.txt README.txt; do
    [ -s "$folder/$top/$file" ] || { echo "the zip has no $top/$file"; exit 1; }
done
grep -q 'GNU GENERAL PUBLIC LICENSE' "$folder/$top/COPYING.txt" ||
    { echo "COPYING.txt is not the GPL"; exit 1; }
grep -q 'GNU LESSER GENERAL PUBLIC LICENSE' "$folder/$top/Qt-licence.txt" ||
    { echo "Qt-licence.txt does not hold the LGPL"; exit 1; }
for source in 'qt6-base 6.4.2+dfsg-10' 'cve-2023-24607.patch' 'cve-2023-33285.diff'; do
    grep -qF "$source" "$folder/$top/README.txt" ||
        { echo "README.txt does not name $source among Qt's sources"; exit 1; }
done
if [ ! -f "$prefix/system.reg" ]; then
    # Without a display, so that no dialog offers to install Wine's .NET or browser.
    env -u DISPLAY WINEPREFIX="$prefix" WINEDEBUG=-all /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
    WINEPREFIX=$prefix /usr/lib/wine/wineserver64 -w
fi

# Xvfb picks a free display and writes its number once it serves it.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$folder.display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$folder.display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$folder.display")

# Nothing of the caller's Qt or DLL settings reaches the program.
while IFS= read -r variable; do unset "$variable"; done < <(compgen -e | grep -E '^(WINE)?QT_' || true)
unset WINEPATH
export WINEPREFIX=$prefix WINEDEBUG=-all WINEQT_FORCE_STDERR_LOGGING=1
(cd "$folder/$top" && exec /usr/lib/wine/wine64 ./tandavox.exe) >"$folder.log" 2>&1 &
program=$!
pids+=($program)

# The setup window's caption, exactly: xdotool matches without regard to case, and Qt's own
# message box about a missing plugin is captioned "tandavox".
setup_window_shown() {
    local id
    for id in $(xdotool search --onlyvisible --name '^Tandavox$' 2>/dev/null); do
        [ "$(xdotool getwindowname "$id")" = Tandavox ] && return 0
    done
    return 1
}

for _ in $(seq 300); do
    if setup_window_shown; then
        kill -0 "$program" 2>/dev/null || { echo "the program ended after showing its window"; exit 1; }
        echo "the setup window is shown, from $(unzip -Z1 "$zip" | tr '\n' ' ')"
        exit 0
    fi
    kill -0 "$program" 2>/dev/null || break
    sleep 0.1
done
echo "no setup window appeared; the program said:"
cat "$folder.log"
exit 1

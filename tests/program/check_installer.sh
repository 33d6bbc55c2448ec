#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs, upgrades and uninstalls the Windows program with its installer under Wine, silently,
# in a fresh prefix, as a user would, into a folder whose name has spaces and non-ASCII
# letters:
#   - the installed files are the zip's, byte for byte; the Start menu shortcut starts the
#     program; the one Apps & features entry has every value it should;
#   - with the program running, installing again and uninstalling exit with 2 and change
#     nothing;
#   - installing again puts the same version into the folder of the first, with one entry;
#     over a newer version it exits with 3 and changes nothing; into another folder, it
#     moves the program there;
#   - where a file cannot be removed, installing again and uninstalling exit with 2 and leave
#     the entry and the uninstaller, so that either can be run again; the uninstall then
#     leaves nothing.
#   tests/program/check_installer.sh INSTALLER ZIP FOLDER WINEPREFIX HOLD_FILE [SOURCE_URL]
# HOLD_FILE is the test's program that keeps a file from being removed.
set -euo pipefail
installer=$(realpath "$1")
zip=$(realpath "$2")
top=$3
prefix=$4
hold_file=$(realpath "$5")
source_url=${6:-}
command -v unzip >/dev/null || { echo "skipped: unzip is not installed"; exit 77; }
. "$(dirname "$0")/../../scripts/wine-session"
# Non-ASCII names on the command line reach Wine through the locale.
export LC_ALL=C.UTF-8
wine_session "$prefix"

windows_folder='C:\Program Files\Tändavox Prüfung 1'
folder="$prefix/drive_c/Program Files/Tändavox Prüfung 1"
default_folder="$prefix/drive_c/Program Files/Tandavox"
shortcut='C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Tandavox.lnk'
shortcut_file="$prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Tandavox.lnk"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tandavox'
fail() { echo "$*"; exit 1; }

# NSIS takes /D= and _?= as the rest of its command line, unquoted; Wine would quote a word
# with spaces, so the folder goes as a word at each space.
folder_words() { local words; read -r -a words <<<"$1$2"; printf '%s\n' "${words[@]}"; }
run_installer() {
    local status=0 words=()
    [ -n "${1:-}" ] && mapfile -t words < <(folder_words /D= "$1")
    wine "$installer" /S "${words[@]}" || status=$?
    echo "$status"
}
# Run in its folder (_?=), the uninstaller is the process that exits with its result; run
# plainly it copies itself away and returns at once, as Windows' own Apps & features runs it.
run_uninstaller_in_place() {
    local status=0 words
    mapfile -t words < <(folder_words '_?=' "$windows_folder")
    wine "$windows_folder\\uninstall.exe" /S "${words[@]}" || status=$?
    echo "$status"
}

# A registry key with its subkeys, as reg export writes it (in UTF-16), in UTF-8.
export_key() {
    rm -f "$session/export.reg"
    wine reg export "$1" 'Z:'"${session//\//\\}"'\export.reg' >/dev/null 2>&1 || return 0
    iconv -f UTF-16 -t UTF-8 "$session/export.reg" | tr -d '\r'
}
# The entry's values, each "name=value".
entry() {
    export_key "$key" | sed -n 's/^"\([^"]*\)"=\(.*\)$/\1=\2/p' | sed 's/\\\\/\\/g' | LC_ALL=C sort
}
# How many entries in Apps & features are called Tandavox.
entries() {
    export_key 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' |
        grep -c '^"DisplayName"="Tandavox"$' || true
}
installed_files() { (cd "$folder" && find . -type f | sed 's|^\./||' | LC_ALL=C sort); }
# Everything the installer put in place, to compare before and after.
snapshot() { { installed_files; md5sum "$folder/tandavox.exe"; entry; ls "$shortcut_file"; } 2>&1; }

unzip -q "$zip" -d "$session/zip"
(cd "$session/zip/$top" && find . -type f | sed 's|^\./||'; echo uninstall.exe) | LC_ALL=C sort >"$session/expected"

echo "installing: $(basename "$installer") /S /D=$windows_folder"
[ "$(run_installer "$windows_folder")" = 0 ] || fail "the installer failed"
wine_wait
[ -d "$folder" ] || fail "nothing was installed in $windows_folder"
[ ! -e "$default_folder" ] || fail "the installer put files into C:\\Program Files\\Tandavox as well"
installed_files >"$session/installed"
diff -u "$session/expected" "$session/installed" || fail "the installed files are not the zip's"
while read -r file; do
    [ "$file" = uninstall.exe ] && continue
    cmp -s "$session/zip/$top/$file" "$folder/$file" || fail "the installed $file is not the zip's"
done <"$session/expected"
[ -s "$shortcut_file" ] || fail "no shortcut in the Start menu"

# Every value of the entry, exactly; the size is in KiB, the DLLs alone some megabytes.
size=$(entry | sed -n 's/^EstimatedSize=dword://p')
[ $((16#${size:-0})) -gt 1024 ] || fail "Apps & features: EstimatedSize is '$size'"
{
    echo "DisplayIcon=\"$windows_folder\\tandavox.exe,0\""
    echo 'DisplayName="Tandavox"'
    echo 'DisplayVersion="1.00"'
    echo "EstimatedSize=dword:$size"
    echo "InstallLocation=\"$windows_folder\""
    echo 'NoModify=dword:00000001'
    echo 'NoRepair=dword:00000001'
    echo 'Publisher="The Tandavox developers"'
    echo "QuietUninstallString=\"\\\"$windows_folder\\uninstall.exe\\\" /S\""
    echo "Readme=\"$windows_folder\\README.txt\""
    [ -z "$source_url" ] || echo "URLInfoAbout=\"$source_url\""
    echo "UninstallString=\"\\\"$windows_folder\\uninstall.exe\\\"\""
} | LC_ALL=C sort >"$session/entry.expected"
entry >"$session/entry.got"
diff -u "$session/entry.expected" "$session/entry.got" || fail "Apps & features: the entry's values are wrong"
[ "$(entries)" = 1 ] || fail "Apps & features has $(entries) entries called Tandavox"
echo "installed: $(wc -l <"$session/installed") files, the shortcut, and the entry of $((16#$size)) KiB"

# The program, started as the Start menu starts it: through its shortcut.
# Wine's start, like Explorer, starts the shortcut's program and returns.
(cd "$session" && wine start "$shortcut") >"$session/program.log" 2>&1
wait_for_window Tandavox || { cat "$session/program.log"; fail "the shortcut showed no setup window"; }
echo "the shortcut starts the installed program; it shows its setup window"

# With the program running, neither the installer nor the uninstaller touches anything.
snapshot >"$session/before"
status=$(run_installer)
[ "$status" = 2 ] || fail "installing over the running program exited with $status, not 2"
status=$(run_uninstaller_in_place)
[ "$status" = 2 ] || fail "uninstalling the running program exited with $status, not 2"
snapshot >"$session/after"
diff -u "$session/before" "$session/after" || fail "the running program's files or entry changed"
echo "with the program running, installing and uninstalling exit with 2 and change nothing"
# Closed as a user closes it: its window is asked to close.
wine taskkill /im tandavox.exe >/dev/null 2>&1 || true
for _ in $(seq 100); do window_id Tandavox >/dev/null || break; sleep 0.1; done
wine_wait

# Installing again: into the folder of the first, which the installer remembers, one entry.
status=$(run_installer)
[ "$status" = 0 ] || fail "installing again exited with $status"
wine_wait
[ ! -e "$default_folder" ] || fail "installing again made a second copy in C:\\Program Files\\Tandavox"
installed_files | diff -u "$session/expected" - || fail "installing again left other files"
entry | diff -u "$session/entry.expected" - || fail "installing again changed the entry"
[ "$(entries)" = 1 ] || fail "after installing again, Apps & features has $(entries) entries"
echo "installing again replaces the installed copy in its folder; one entry"

# A newer version installed: the installer says so and, silent, exits with 3.
wine reg add "$key" /v DisplayVersion /d 9.99 /f >/dev/null
snapshot >"$session/before"
status=$(run_installer)
[ "$status" = 3 ] || fail "installing over a newer version exited with $status, not 3"
snapshot >"$session/after"
diff -u "$session/before" "$session/after" || fail "installing over a newer version changed something"
wine reg add "$key" /v DisplayVersion /d 1.00 /f >/dev/null
echo "over a newer version, the installer exits with 3 and changes nothing"

# A file that cannot be removed: the uninstall says it failed and keeps what runs it again.
"$wine_bin" "$hold_file" "$windows_folder\\README.txt" >"$session/hold.log" 2>&1 &
holder=$!
session_pids+=($holder)
for _ in $(seq 100); do grep -q held "$session/hold.log" && break; sleep 0.1; done
grep -q held "$session/hold.log" || fail "the test could not hold README.txt"
status=$(run_installer)
[ "$status" = 2 ] || fail "installing again while README.txt could not be removed exited with $status, not 2"
status=$(run_uninstaller_in_place)
[ "$status" = 2 ] || fail "an uninstall that could not remove README.txt exited with $status, not 2"
[ -f "$folder/README.txt" ] && [ -f "$folder/uninstall.exe" ] && [ -s "$shortcut_file" ] ||
    fail "an uninstall that failed took away README.txt, its uninstaller or the shortcut"
entry | diff -u "$session/entry.expected" - || fail "an uninstall that failed changed the entry"
kill "$holder"
wait "$holder" 2>/dev/null || true
wine_wait
echo "where a file cannot be removed, installing again and uninstalling exit with 2, keeping the uninstaller and entry"

# Installed into another folder, the program moves: the first folder goes, one entry.
old_folder=$folder
windows_folder='C:\Tandavox moved'
folder="$prefix/drive_c/Tandavox moved"
status=$(run_installer "$windows_folder")
[ "$status" = 0 ] || fail "installing into another folder exited with $status"
wine_wait
[ ! -e "$old_folder" ] || fail "installing into another folder left the first: $(cd "$old_folder" && find . | tr '\n' ' ')"
installed_files | diff -u "$session/expected" - || fail "the files installed into another folder are not the zip's"
entry | grep -qxF "InstallLocation=\"$windows_folder\"" || fail "the entry does not name the new folder"
[ "$(entries)" = 1 ] || fail "after moving, Apps & features has $(entries) entries"
echo "installed into another folder, the program moves there; one entry"

# The uninstall Apps & features runs: the uninstaller copies itself away to delete itself,
# and returns at once.
echo "uninstalling: uninstall.exe /S"
wine "$windows_folder\\uninstall.exe" /S
for _ in $(seq 300); do
    [ ! -e "$folder" ] && [ ! -e "$shortcut_file" ] && [ -z "$(entry)" ] && break
    sleep 0.1
done
wine_wait
left=()
[ ! -e "$folder" ] || left+=("$windows_folder: $(cd "$folder" && find . | tr '\n' ' ')")
[ ! -e "$shortcut_file" ] || left+=("the Start menu shortcut")
[ -z "$(entry)" ] || left+=("the Apps & features entry")
if [ ${#left[@]} -gt 0 ]; then
    printf 'the uninstaller left %s\n' "${left[@]}"
    exit 1
fi
echo "uninstalled: no file, shortcut or entry is left"

#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Unpacks the Windows zip into a clean folder, away from the build and from Qt, and starts the
# program from there under Wine, in a fresh prefix, on a virtual X display, with no folder of
# DLLs but its own: it must show the setup window and keep running. The zip holds one folder,
# FOLDER, with the program, its licences (each the tree's, byte for byte) and its README, which
# says where the source is; the source archive, if one was made, holds the tree.
#   tests/program/check_zip.sh ZIP FOLDER WINEPREFIX SOURCE_DIR [SOURCE_ARCHIVE [SOURCE_URL]]
set -euo pipefail
zip=$(realpath "$1")
top=$2
prefix=$3
source_dir=$(realpath "$4")
source_archive=${5:-}
source_url=${6:-}
command -v unzip >/dev/null || { echo "skipped: unzip is not installed"; exit 77; }
. "$source_dir/scripts/wine-session"
fail() { echo "$*"; exit 1; }

wine_session "$prefix"
folder=$session/unpacked
unzip -q "$zip" -d "$folder"
tops=$(unzip -Z1 "$zip" | sed 's|/.*||' | sort -u | tr '\n' ' ')
[ "$tops" = "$top " ] || fail "the zip's top level holds $tops, not the one folder $top"
shipped=$folder/$top
[ -s "$shipped/tandavox.exe" ] && [ -s "$shipped/README.txt" ] || fail "the zip has no tandavox.exe or README.txt"

# Each licence text as the tree has it; scripts/windows-notices check compares those with
# their sources.
while read -r name file; do
    cmp -s "$source_dir/$file" "$shipped/$name" || fail "the zip's $name is not $file"
done <<'LIST'
COPYING.txt COPYING
Qt-licence.txt data/windows/Qt-licence.txt
licences/GPL-2.txt data/windows/licences/GPL-2.txt
licences/GFDL-1.3.txt data/windows/licences/GFDL-1.3.txt
licences/Apache-2.0.txt data/windows/licences/Apache-2.0.txt
licences/GCC-exception-3.1.txt data/windows/licences/GCC-exception-3.1.txt
licences/libstdc++-notices.txt data/windows/licences/libstdc++-notices.txt
LIST
for source in 'qt6-base 6.4.2+dfsg-10' 'cve-2023-24607.patch' 'cve-2023-33285.diff'; do
    grep -qF "$source" "$shipped/README.txt" || fail "README.txt does not name $source among Qt's sources"
done
grep -q '^Unpack the whole zip first' "$shipped/README.txt" || fail "README.txt does not say to unpack the zip first"
if [ -n "$source_url" ]; then
    grep -qF "$source_url" "$shipped/README.txt" || fail "README.txt does not name $source_url"
else
    grep -qF "$top-source.tar.xz" "$shipped/README.txt" || fail "README.txt does not name $top-source.tar.xz"
fi
echo "the zip holds $(unzip -Z1 "$zip" | grep -vc '/$') files in $top/, each licence whole"

# The source beside the zip: the tree, in one folder.
if [ -n "$source_archive" ]; then
    listing=$(tar -tJf "$source_archive")
    for file in CMakeLists.txt README.md COPYING src/main.cpp data/windows/tandavox.nsi run; do
        grep -qx "$top/$file" <<<"$listing" || fail "$source_archive has no $top/$file"
    done
    echo "$(basename "$source_archive") holds $(grep -vc '/$' <<<"$listing") files of the tree"
fi

(cd "$shipped" && exec "$wine_bin" ./tandavox.exe) >"$session/program.log" 2>&1 &
program=$!
session_pids+=($program)
if wait_for_window Tandavox "$program"; then
    kill -0 "$program" 2>/dev/null || fail "the program ended after showing its window"
    echo "the setup window is shown, from the unpacked zip alone"
    exit 0
fi
echo "no setup window appeared; the program said:"
cat "$session/program.log"
exit 1

#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows program carries the project's .ico as its first icon, every size of it: reads the
# icon group back out of the executable and compares the images it lists with the .ico's.
#   tests/program/check_icon_resource.sh PROGRAM.exe ICO
set -euo pipefail
program=$1
ico=$2
for tool in wrestool icotool; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool (icoutils) is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
wrestool -l "$program"
# Type 14 is a group of icons; the one with the lowest name is what Explorer shows.
wrestool -x --type=14 --name=1 --output="$work/extracted.ico" "$program"
[ -s "$work/extracted.ico" ] || { echo "$program has no icon group 1"; exit 1; }
icotool -l "$work/extracted.ico" | sed 's/--index=[0-9]* //' >"$work/extracted.list"
icotool -l "$ico" | sed 's/--index=[0-9]* //' >"$work/expected.list"
if ! diff -u "$work/expected.list" "$work/extracted.list"; then
    echo "the program's icon is not $ico"
    exit 1
fi
# The images themselves, byte for byte.
mkdir "$work/a" "$work/b"
icotool -x -o "$work/a" "$work/extracted.ico"
icotool -x -o "$work/b" "$ico"
(cd "$work/a" && ls) >"$work/names"
while read -r name; do
    cmp "$work/a/$name" "$work/b/${name/extracted/$(basename "$ico" .ico)}"
done <"$work/names"
echo "the program's icon is $ico, $(wc -l <"$work/expected.list") sizes"

#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A Windows executable (the program, its installer) carries the project's .ico as its first icon,
# every size of it: reads that icon group back out of the executable and compares its images,
# size by size and byte for byte, with the .ico's.
#   tests/program/check_icon_resource.sh EXECUTABLE ICO
set -euo pipefail
executable=$1
ico=$2
for tool in wrestool icotool; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool (icoutils) is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
wrestool -l "$executable"
# Type 14 is a group of icons; the first one listed is what Explorer shows.
group=$(wrestool -l --type=14 "$executable" | sed -n 's/.*--name=\([^ ]*\).*/\1/p' | head -n 1)
[ -n "$group" ] || { echo "$executable has no icon"; exit 1; }
wrestool -x --type=14 --name="$group" --output="$work/extracted.ico" "$executable"
# Each image as <width>x<height>x<depth>, whatever its place in the group.
images() {
    mkdir "$work/$2"
    icotool -x -o "$work/$2" "$1"
    for file in "$work/$2"/*; do
        mv "$file" "$work/$2/$(basename "$file" | sed 's/.*_[0-9]*_//')"
    done
    (cd "$work/$2" && ls | LC_ALL=C sort)
}
images "$work/extracted.ico" found >"$work/found.list"
images "$ico" expected >"$work/expected.list"
if ! diff -u "$work/expected.list" "$work/found.list"; then
    echo "the icon of $executable does not hold the sizes of $ico"
    exit 1
fi
while read -r image; do
    cmp "$work/expected/$image" "$work/found/$image"
done <"$work/expected.list"
echo "the icon of $(basename "$executable") is $ico: $(tr '\n' ' ' <"$work/expected.list")"

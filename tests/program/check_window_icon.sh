#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The program gives its windows its own icon when started from anywhere, with no desktop file to
# match it to: starts it on a virtual X display and reads the setup window's _NET_WM_ICON, which
# title bars and task switchers show. Each size must be there, in the drawing's two colours.
# Given the desktop entry, the window's class must also be the one the entry names, by which a
# dock matches the window to its launcher.
#   tests/program/check_window_icon.sh PROGRAM [DESKTOP_ENTRY]
set -euo pipefail
program=$1
entry=${2:-}
for tool in Xvfb xdotool xprop python3; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
pids=()
cleanup() {
    kill "${pids[@]}" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || { echo "skipped: Xvfb did not start"; exit 77; }
export DISPLAY=:$(cat "$work/display")
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
[ -z "${ASAN_OPTIONS:-}" ] || export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"
# From a folder of its own, as a program run from the build tree or a download is.
(cd "$work" && exec "$program") >"$work/program.log" 2>&1 &
pids+=($!)
window=
for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --name '^Tandavox$' 2>/dev/null | head -n 1) || true
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { echo "no setup window appeared; the program said:"; cat "$work/program.log"; exit 1; }
if [ -n "$entry" ]; then
    class=$(xprop -notype -id "$window" WM_CLASS | sed -n 's/.*= "[^"]*", "\([^"]*\)"$/\1/p')
    named=$(sed -n 's/^StartupWMClass=//p' "$entry")
    if [ -z "$class" ] || [ "$class" != "$named" ]; then
        echo "the window's class is '$class', the desktop entry's StartupWMClass '$named'"
        exit 1
    fi
fi
xprop -len 1000000 -notype -id "$window" 32c _NET_WM_ICON >"$work/icon"
python3 - "$work/icon" <<'PYTHON'
import sys

text = open(sys.argv[1]).read()
if "=" not in text:
    sys.exit("the setup window has no icon: " + text.strip())
values = [int(v) for v in text.split("=", 1)[1].replace(",", " ").split()]
# Width, height, then that many ARGB pixels, for each size in turn.
icons = {}
while len(values) >= 2:
    width, height = values[0], values[1]
    icons[(width, height)] = values[2:2 + width * height]
    values = values[2 + width * height:]
blue, red = 0xFF2F6FB5, 0xFFD9482B
problems = []
for size in (16, 24):
    pixels = icons.get((size, size))
    if pixels is None:
        problems.append(f"no {size} x {size} icon among {sorted(icons)}")
    elif blue not in pixels or red not in pixels:
        problems.append(f"the {size} x {size} icon is not the drawing's blue and red bubbles")
for problem in problems:
    print(problem)
print("the setup window's icon comes in", ", ".join(f"{w} x {h}" for w, h in sorted(icons)))
sys.exit(1 if problems else 0)
PYTHON

#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a program on a virtual X display of its own, with Qt's X platform.
#   TDVX_NEEDS='TOOL...' with_xvfb.sh PROGRAM [ARGUMENTS...]
# Exits 77 (skipped) where Xvfb or one of the tools is missing, or no display starts.
set -eu
command -v Xvfb >/dev/null 2>&1 || { echo "skipped: Xvfb is not installed"; exit 77; }
for tool in ${TDVX_NEEDS:-}; do
    command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
done
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -f "$display_file"' EXIT
for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.05; done
[ -s "$display_file" ] || { echo "skipped: Xvfb did not start"; exit 77; }
export DISPLAY=":$(cat "$display_file")"
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
# In a sanitizer build: libxkbcommon-x11 hands strndup a name that is not NUL-terminated but
# long enough, which strict string checks take for an overflow.
[ -z "${ASAN_OPTIONS:-}" ] || export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"
# A session bus of its own where there is one to start: without it Qt's accessibility bridge
# looks for one, and libdbus keeps what the failed look allocated, which the sanitizer build
# reports as a leak.
if command -v dbus-run-session >/dev/null 2>&1; then
    dbus-run-session -- "$@"
else
    "$@"
fi

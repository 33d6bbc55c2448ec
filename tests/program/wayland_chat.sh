#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the program on a Wayland compositor with no X display at all (Weston, headless), with an
# accessibility bus of its own, and has wayland_chat.py hold a conversation through it.
#   wayland_chat.sh PROGRAM DRIVER_SCRIPT
# Exits 77 (skipped) where Weston, Qt's Wayland platform or the AT-SPI tools are missing.
set -eu
program=$1
driver=$2
launcher=/usr/libexec/at-spi-bus-launcher
for tool in weston dbus-run-session /usr/bin/python3 "$launcher"; do
    command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "skipped: no python3-pyatspi"; exit 77; }
plugin=$(find /usr/lib/*/qt6/plugins/platforms -name 'libqwayland-generic.so' 2>/dev/null | head -n 1)
[ -n "$plugin" ] || { echo "skipped: Qt's Wayland platform (qt6-wayland) is not installed"; exit 77; }

# Nothing reaches the program of an X display or of the caller's compositor.
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
runtime=$(mktemp -d /tmp/tandavox-wayland-XXXXXX)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY=tandavox-wayland
[ -z "${ASAN_OPTIONS:-}" ] || export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"
export PROGRAM="$program" DRIVER="$driver" LAUNCHER="$launcher" \
    ATSPI_BUS="$(dirname "$0")/atspi_bus.sh"
status=0
dbus-run-session -- sh -c '
    set -eu
    pids=""
    trap "kill \$pids 2>/dev/null || true" EXIT
    weston --backend=headless-backend.so --socket="$WAYLAND_DISPLAY" --idle-time=0 \
        --width=1024 --height=768 >"$XDG_RUNTIME_DIR/weston.log" 2>&1 &
    pids="$pids $!"
    for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] && break; sleep 0.05; done
    if [ ! -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ]; then
        echo "skipped: Weston did not start; it said:"
        cat "$XDG_RUNTIME_DIR/weston.log"
        exit 77
    fi
    . "$ATSPI_BUS"
    start_atspi_bus
    /usr/bin/python3 "$DRIVER" "$PROGRAM"
' || status=$?
rm -rf "$runtime"
exit $status

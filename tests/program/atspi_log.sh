#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the AT-SPI reading of the log on a virtual display with an accessibility bus of its own.
#   atspi_log.sh CHAT_PROGRAM READER_SCRIPT
# Exits 77 (skipped) where the tools are missing or no bus starts.
set -eu
chat=$1
reader=$2
launcher=/usr/libexec/at-spi-bus-launcher
for tool in Xvfb dbus-run-session /usr/bin/python3 "$launcher"; do
    command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "skipped: no python3-pyatspi"; exit 77; }

# In a sanitizer build: libxkbcommon-x11 hands strndup a name that is not NUL-terminated but
# long enough, which strict string checks take for an overflow.
[ -z "${ASAN_OPTIONS:-}" ] || export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"
export CHAT="$chat" READER="$reader" LAUNCHER="$launcher" \
    ATSPI_BUS="$(dirname "$0")/atspi_bus.sh"
exec dbus-run-session -- sh -c '
    set -eu
    pids=""
    trap "kill \$pids 2>/dev/null || true" EXIT
    display_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
    pids="$pids $!"
    for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.05; done
    [ -s "$display_file" ] || { echo "skipped: Xvfb did not start"; exit 77; }
    export DISPLAY=":$(cat "$display_file")"
    rm -f "$display_file"
    . "$ATSPI_BUS"
    start_atspi_bus
    /usr/bin/python3 "$READER" "$CHAT"
'

# SPDX-License-Identifier: GPL-3.0-or-later
# The accessibility bus of a test's own session, for the scripts that read the program through
# AT-SPI: sourced inside their dbus-run-session, where start_atspi_bus starts the bus launcher,
# adds its process to $pids and waits until the bus answers; it exits 77 (skipped) if it never
# does. Needs LAUNCHER, the path of at-spi-bus-launcher.
start_atspi_bus() {
    "$LAUNCHER" --launch-immediately >/dev/null 2>&1 &
    pids="$pids $!"
    for _ in $(seq 100); do
        atspi_bus_answers && return 0
        sleep 0.05
    done
    atspi_bus_answers || { echo "skipped: no AT-SPI bus"; exit 77; }
}

atspi_bus_answers() {
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
        org.a11y.Bus.GetAddress >/dev/null 2>&1
}

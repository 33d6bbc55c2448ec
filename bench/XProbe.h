// SPDX-License-Identifier: GPL-3.0-or-later
// An X connection of the benchmark's own, apart from any program's: what the server drew, and
// keys pressed as a keyboard presses them.
#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QRect>

#include <cstdint>
#include <functional>
#include <memory>

// Sees every window that is mapped and every rectangle the X server draws on the screen (the
// DAMAGE extension on the root window, whose damage takes in all the windows on it), and
// presses keys through the XTEST extension. Times are nanoseconds on the probe's own clock,
// taken as each event is read: the server reports damage as it draws.
class XProbe {
public:
    XProbe();
    ~XProbe();
    XProbe(const XProbe&) = delete;
    XProbe& operator=(const XProbe&) = delete;

    // Whether the display is there with both extensions.
    bool ok() const;
    qint64 now() const { return m_clock.nsecsElapsed(); }

    struct Event {
        enum Kind { Drawn, Mapped } kind = Drawn;
        qint64 ns = 0;
        // Drawn: the rectangle on the screen. Mapped: the window's place on the screen.
        QRect rect;
        std::uint32_t window = 0;
    };
    // Reads events until `handle` returns true for one or the time is up; false then.
    bool waitFor(const std::function<bool(const Event&)>& handle, qint64 timeoutNs);
    // Reads and drops what has arrived so far.
    void drain();
    // The drawing from now on, until `quietNs` pass with nothing drawn inside `area` or the time
    // is up: the time of the last rectangle drawn inside it, or -1 if none was.
    qint64 lastDrawnBeforeQuiet(const QRect& area, qint64 quietNs, qint64 timeoutNs);

    // Presses and lets go of a key, as the keyboard would, at once.
    void tap(std::uint32_t keysym);
    // The time of one request answered by the server, in nanoseconds.
    qint64 roundTripNs();
    // The window's place on the screen.
    QRect placeOf(std::uint32_t window);
    void focus(std::uint32_t window);

private:
    struct Connection;
    std::unique_ptr<Connection> m_x;
    QElapsedTimer m_clock;
};

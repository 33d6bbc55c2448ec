// SPDX-License-Identifier: GPL-3.0-or-later
// The event loop's longest stall, as a timer due every millisecond sees it.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

// The longest time the event loop left a 1 ms timer waiting beyond its due time, counted only
// while it runs: a benchmark's own waits (for the X server, say) are left out by restart().
class StallMeter {
public:
    StallMeter() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            m_longest = std::max(m_longest, m_clock.nsecsElapsed() - 1'000'000);
            m_clock.start();
        });
        m_clock.start();
        m_timer.start();
    }
    double longestMs() const { return double(m_longest) / 1e6; }
    // The longest stall since the last take, and the count starts again.
    double takeMs() {
        const double longest = longestMs();
        m_longest = 0;
        return longest;
    }
    // Starts the clock again, leaving out the time since the timer last ran.
    void restart() { m_clock.start(); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

// SPDX-License-Identifier: GPL-3.0-or-later
// An event-loop wait that looks again at once.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>

// Runs the event loop until the condition holds; false if it did not within the time given.
// Unlike QTest::qWaitFor, which sleeps 10 ms between looks, it looks again as soon as the
// events are handled, so that a benchmark times the program and not the wait.
template <typename Condition> bool spinUntil(Condition condition, int timeoutMs = 30000) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

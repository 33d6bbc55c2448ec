#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>

class Report;

void benchLogGrowth(Report& report);
void benchRoundTrip(Report& report);
void benchFlood(Report& report);
// Needs the real link that tests/reallink/with_link.sh makes; notes that it skipped otherwise.
void benchNetLink(Report& report);
void benchStart(Report& report, const QString& programProbe, const QString& minimalProbe);

// Runs the event loop until the condition holds; false if it did not within the time given.
template <typename Condition> bool spinUntil(Condition condition, int timeoutMs = 30000) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

inline double elapsedMicroseconds(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1000.0;
}

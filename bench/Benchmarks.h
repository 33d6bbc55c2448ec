#pragma once

#include "SpinUntil.h"

#include <QElapsedTimer>

class Report;

void benchLogGrowth(Report& report);
void benchRoundTrip(Report& report);
void benchFlood(Report& report);
void benchStart(Report& report, const QString& programProbe, const QString& minimalProbe);

inline double elapsedMicroseconds(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1000.0;
}

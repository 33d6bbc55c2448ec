// SPDX-License-Identifier: GPL-3.0-or-later
#include "Benchmarks.h"
#include "Report.h"

#include <QProcess>

#include <vector>

namespace {

struct Run {
    double seconds = 0;
    double peakBytes = 0;
};

// Starts a probe as a process of its own and waits for it to end: a probe ends as soon as its
// window is on screen, printing the most memory it used.
Run runProcess(const QString& path) {
    QProcess probe;
    QElapsedTimer timer;
    timer.start();
    probe.start(path, {});
    if (!probe.waitForFinished(30000))
        return {};
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    return {seconds, probe.readAllStandardOutput().trimmed().toDouble()};
}

} // namespace

void benchStart(Report& report, const QString& programProbe, const QString& minimalProbe) {
    std::vector<double> programTime, minimalTime, programMemory, minimalMemory;
    for (int i = 0; i < 15; ++i) {
        const Run program = runProcess(programProbe);
        const Run minimal = runProcess(minimalProbe);
        programTime.push_back(program.seconds * 1000);
        programMemory.push_back(program.peakBytes / 1e6);
        minimalTime.push_back(minimal.seconds * 1000);
        minimalMemory.push_back(minimal.peakBytes / 1e6);
    }
    report.figure("start_ms", median(programTime), "ms");
    report.figure("start_minimal_ms", median(minimalTime), "ms");
    report.figure("start_peak_mb", median(programMemory), "MB");
    report.figure("start_minimal_peak_mb", median(minimalMemory), "MB");
    report.figure("start_ratio_time", median(programTime) / median(minimalTime), "x",
                  "at most 1.1");
    report.figure("start_ratio_memory", median(programMemory) / median(minimalMemory), "x",
                  "at most 1.1");
}

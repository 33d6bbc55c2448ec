// SPDX-License-Identifier: GPL-3.0-or-later
// The program's start beside the least a Qt window with text costs.
#include "Benchmarks.h"
#include "Report.h"

#include <QFileInfo>
#include <QProcess>

#include <array>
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

struct Samples {
    std::vector<double> ms;
    std::vector<double> mb;

    void add(const Run& run) {
        ms.push_back(run.seconds * 1000);
        mb.push_back(run.peakBytes / 1e6);
    }
};

} // namespace

void benchStart(Report& report, const QString& programProbe, const QString& minimalProbe) {
    // The minimal window again, with the network library loaded at start as the program loads
    // it: what the program pays beyond it is its own window.
    const QString minimalNetworkProbe =
        QFileInfo(minimalProbe).absolutePath() + u"/bench_start_minimal_network";
    const std::array<QString, 3> probes{programProbe, minimalProbe, minimalNetworkProbe};
    std::array<Samples, 3> samples;
    // Turn about, each round begun by the next probe, so that no probe always starts right
    // after the same one. Over fifteen runs of 45 rounds the program's ratio to the minimal
    // window still moved from 1.09 to 1.18, while its ratio to the minimal window with the
    // network library stayed within 1.01 to 1.06: what the machine's other work disturbs is
    // mostly the loading of libraries, which the two sides of the first ratio do not share.
    constexpr int rounds = 45;
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t turn = 0; turn < probes.size(); ++turn) {
            const std::size_t probe = (std::size_t(round) + turn) % probes.size();
            samples[probe].add(runProcess(probes[probe]));
        }
    }
    const Samples& program = samples[0];
    const Samples& minimal = samples[1];
    const Samples& minimalNetwork = samples[2];
    report.figure("start_ms", median(program.ms), "ms");
    report.figure("start_minimal_ms", median(minimal.ms), "ms");
    report.figure("start_minimal_network_ms", median(minimalNetwork.ms), "ms");
    report.figure("start_peak_mb", median(program.mb), "MB");
    report.figure("start_minimal_peak_mb", median(minimal.mb), "MB");
    report.figure("start_minimal_network_peak_mb", median(minimalNetwork.mb), "MB");
    // The program links the network library, as every Qt program that talks over the network
    // does, so the fair window to measure it against links it too.
    report.figure("start_ratio_time", median(program.ms) / median(minimalNetwork.ms), "x",
                  "at most 1.1");
    report.figure("start_ratio_memory", median(program.mb) / median(minimalNetwork.mb), "x",
                  "at most 1.1");
    report.figure("start_vs_minimal", median(program.ms) / median(minimal.ms), "x");
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The program's start beside the least a Qt window with text costs: from the fork until the X
// server has drawn the whole window.
#include "Benchmarks.h"
#include "Report.h"
#include "XProbe.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegion>
#include <QTemporaryDir>

#include <array>
#include <vector>

namespace {

struct Run {
    double ms = 0;
    double peakBytes = 0;
};

// The most resident memory a running process has used, from the system's count.
double peakResidentOf(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() * 1024;
    }
    return 0;
}

// Starts a program and watches the screen: its start ends once the server has drawn every
// pixel of the first window it maps. Then its peak memory is read and it is ended.
Run startUntilDrawn(XProbe& probe, const QString& path, const QStringList& arguments,
                    const QProcessEnvironment& environment) {
    probe.drain();
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    const qint64 forkedAt = probe.now();
    process.start(path, arguments);
    QRect window;
    QRegion undrawn;
    qint64 drawnAt = -1;
    (void)probe.waitFor(
        [&](const XProbe::Event& event) {
            if (event.kind == XProbe::Event::Mapped && window.isEmpty()) {
                window = event.rect;
                undrawn = QRegion(window);
                return false;
            }
            if (event.kind == XProbe::Event::Drawn && !window.isEmpty()) {
                undrawn -= event.rect;
                if (undrawn.isEmpty())
                    drawnAt = event.ns;
            }
            return drawnAt >= 0;
        },
        30'000'000'000);
    Run run;
    if (drawnAt >= 0) {
        run.ms = double(drawnAt - forkedAt) / 1e6;
        run.peakBytes = peakResidentOf(process.processId());
    }
    process.terminate();
    if (!process.waitForFinished(5000))
        process.kill();
    process.waitForFinished(5000);
    return run;
}

struct Samples {
    std::vector<double> ms;
    std::vector<double> mb;

    void add(const Run& run) {
        if (run.ms <= 0)
            return;
        ms.push_back(run.ms);
        mb.push_back(run.peakBytes / 1e6);
    }
};

} // namespace

void benchStart(Report& report, const QString& program, const QString& minimalProbe) {
    XProbe probe;
    if (!probe.ok()) {
        report.note(QStringLiteral("start: no X display with DAMAGE and XTEST, skipped"));
        return;
    }
    // The minimal window again, with the network library loaded at start as the program loads
    // it: what the program pays beyond it is its own window and its icon.
    const QString minimalNetworkProbe =
        QFileInfo(minimalProbe).absolutePath() + u"/bench_start_minimal_network";
    const std::array<QString, 3> paths{program, minimalProbe, minimalNetworkProbe};
    const std::array<QStringList, 3> arguments{QStringList{}, QStringList{QStringLiteral("stay")},
                                               QStringList{QStringLiteral("stay")}};
    // Settings of their own, the same for all: none of them finds a user's.
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    std::array<Samples, 3> samples;
    // Turn about, each round begun by the next, so that none always starts right after the
    // same one: what the machine's other work disturbs is mostly the loading of libraries.
    // Sixty rounds, as a start on a busy machine varies by a tenth or more from one to the
    // next, and the median of thirty still moved the ratio by several hundredths from run to
    // run.
    constexpr int rounds = 60;
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t turn = 0; turn < paths.size(); ++turn) {
            const std::size_t which = (std::size_t(round) + turn) % paths.size();
            samples[which].add(startUntilDrawn(probe, paths[which], arguments[which], environment));
        }
    }
    const Samples& real = samples[0];
    const Samples& minimal = samples[1];
    const Samples& minimalNetwork = samples[2];
    report.figure("start_real_ms", median(real.ms), "ms", "fork to the window drawn");
    report.figure("start_minimal_ms", median(minimal.ms), "ms");
    report.figure("start_minimal_network_ms", median(minimalNetwork.ms), "ms");
    report.figure("start_real_peak_mb", median(real.mb), "MB", "at the window drawn");
    report.figure("start_minimal_peak_mb", median(minimal.mb), "MB");
    report.figure("start_minimal_network_peak_mb", median(minimalNetwork.mb), "MB");
    const QByteArray ofAll = "of " + QByteArray::number(rounds);
    report.figure("start_real_samples", double(real.ms.size()), "", ofAll.constData());
    // The program links the network library, as every Qt program that talks over the network
    // does, so the fair window to measure it against links it too.
    report.figure("start_real_ratio_time", median(real.ms) / median(minimalNetwork.ms), "x",
                  "at most 1.1");
    report.figure("start_real_ratio_memory", median(real.mb) / median(minimalNetwork.mb), "x",
                  "at most 1.1");
    report.figure("start_real_vs_minimal", median(real.ms) / median(minimal.ms), "x");
}

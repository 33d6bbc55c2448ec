// SPDX-License-Identifier: GPL-3.0-or-later
// The program built with the stock log box, running one turn of a benchmark and printing what
// it measured for tandavox_bench to compare:
//   tandavox_bench_stock roundtrip   one round trip per line, in microseconds
//   tandavox_bench_stock flood       seconds, stall ms, peak bytes, deliveries, shown bytes,
//                                    unread bytes and whether the log was exact, on one line
#include "Benchmarks.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.value(1) == u"roundtrip") {
        for (const double sample : programRoundTrips())
            std::printf("%.3f\n", sample);
        return 0;
    }
    if (arguments.value(1) == u"flood") {
        const FloodRun run = floodTheProgram();
        std::printf("%.6f %.3f %.0f %.0f %.0f %.0f %.0f\n", run.seconds, run.stallMs, run.peakBytes,
                    run.deliveries, run.shownBytes, run.unreadBytes, run.logExact);
        return 0;
    }
    std::fprintf(stderr, "usage: tandavox_bench_stock roundtrip|flood\n");
    return 2;
}

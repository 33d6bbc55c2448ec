// SPDX-License-Identifier: GPL-3.0-or-later
// One turn of a benchmark in a fresh process, printing what it measured for tandavox_bench to
// compare. Built twice: as tandavox_bench_turn with the program's log box, and as
// tandavox_bench_stock with the stock box, so that both sides start every turn alike.
//   roundtrip   one round trip per line, in microseconds, and its parts
//   roundtrip-floor   the same for the round trip's floor
//   flood PAYLOAD   seconds, stall ms, peak bytes, deliveries, shown characters, unread
//               bytes, continued deliveries, whether the log was exact, how long the last
//               part waited and the seconds with that wait, on one line
//   loopback PAYLOAD   the seconds a bare reader takes to read the same flood
//   pour PORT PAYLOAD   the peer of both, pouring the flood into the port
#include "Benchmarks.h"

#include <QApplication>
#include <QByteArrayList>
#include <QLocale>

#include <cstdio>
#include <initializer_list>

namespace {

// One line of numbers for tandavox_bench, which reads them with QByteArray::toDouble. Not
// printf: QApplication sets the C library's locale from the user's, and under a language that
// writes a decimal comma printf's "0,5" reads back as 0.
void printNumbers(std::initializer_list<double> numbers) {
    QByteArrayList fields;
    for (const double number : numbers)
        fields.append(QByteArray::number(number, 'g', QLocale::FloatingPointShortest));
    const QByteArray line = fields.join(' ') + '\n';
    std::fputs(line.constData(), stdout);
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.value(1) == u"roundtrip" || arguments.value(1) == u"roundtrip-floor") {
        const std::vector<RoundTripSample> samples =
            arguments.value(1) == u"roundtrip" ? programRoundTrips() : floorRoundTrips();
        for (const RoundTripSample& sample : samples)
            printNumbers({sample.total, sample.enter, sample.heard, sample.drawn});
        return 0;
    }
    if (arguments.value(1) == u"flood") {
        const FloodRun run = floodTheProgram(arguments.value(2));
        printNumbers({run.seconds, run.stallMs, run.peakBytes, run.deliveries, run.shownBytes,
                      run.unreadBytes, run.continued, run.logExact, run.lastPartWaitMs,
                      run.wholeSeconds});
        return 0;
    }
    if (arguments.value(1) == u"loopback") {
        printNumbers({loopbackReadSeconds(arguments.value(2))});
        return 0;
    }
    if (arguments.value(1) == u"pour")
        return pourFlood(quint16(arguments.value(2).toUInt()), arguments.value(3));
    std::fprintf(
        stderr,
        "usage: %s roundtrip|roundtrip-floor|flood PAYLOAD|loopback PAYLOAD|pour PORT PAYLOAD\n",
        argv[0]);
    return 2;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// Runs every benchmark and reports the figures:
//   tandavox_bench JSON_FILE PROGRAM START_MINIMAL_PROBE [section...]
#include "Benchmarks.h"
#include "Display.h"
#include "Report.h"

#include <QApplication>

// Runs the benchmark sections named on the command line, or a default set, one after another in
// this process. All of them write into one Report, opened on the first argument. It returns 2 when
// arguments are missing and 0 once the chosen sections have run.
void benchPaste(Report& report);
void benchHostile(Report& report);

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    // The program's own name counts too, so 4 means three arguments.
    if (arguments.size() < 4) {
        std::fprintf(stderr,
                     "usage: tandavox_bench JSON_FILE PROGRAM MINIMAL_PROBE [section...]\n");
        return 2;
    }
    // The other sections run only when named, and naming any replaces this set.
    const QStringList sections =
        arguments.size() > 4 ? arguments.mid(4)
                             : QStringList{QStringLiteral("start"), QStringLiteral("log"),
                                           QStringLiteral("roundtrip"), QStringLiteral("flood")};
    Report report(arguments[1]);
    // Told by every part, as each runs in a process of its own.
    report.figure("bench_under_x", drawsThroughX() ? 1 : 0, "",
                  "1: the windows were drawn through an X server");
    // Sections run in the order written here, whatever the order of the arguments; an unknown name
    // is ignored.
    if (sections.contains(u"start"))
        benchStart(report, arguments[2], arguments[3]);
#ifdef TANDAVOX_REAL_PROGRAM
    if (sections.contains(u"program"))
        benchRealProgram(report, arguments[2]);
#endif
    if (sections.contains(u"log"))
        benchLogGrowth(report);
    if (sections.contains(u"copy"))
        benchCopy(report);
    if (sections.contains(u"roundtrip"))
        benchRoundTrip(report);
    if (sections.contains(u"flood"))
        benchFlood(report);
    if (sections.contains(u"paste"))
        benchPaste(report);
    if (sections.contains(u"hostile"))
        benchHostile(report);
#ifdef TANDAVOX_REAL_LINK
    if (sections.contains(u"net"))
        benchNetLink(report);
#endif
    return 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own start, ending as soon as the setup window is on screen.
#include "ResidentMemory.h"
#include "platform/toolkit/Runtime.h"
#include "setup/Form1.h"

#include <QApplication>
#include <QTest>

#include <cstdio>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tandavox"));
    Runtime runtime;
    Form1 setup(runtime);
    setup.show();
    if (!QTest::qWaitForWindowExposed(&setup))
        return 1;
    // The most resident memory used, for the benchmark that started this probe to read.
    std::printf("%lld\n", qlonglong(peakResidentBytes()));
    return 0;
}

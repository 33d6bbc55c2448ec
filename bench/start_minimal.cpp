// The least a Qt Widgets program does: one empty window, ending as soon as it is on screen.
#include "ResidentMemory.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <cstdio>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    // The most resident memory used, for the benchmark that started this probe to read.
    std::printf("%lld\n", qlonglong(peakResidentBytes()));
    return 0;
}

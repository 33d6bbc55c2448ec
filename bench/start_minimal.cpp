// The least a Qt Widgets program does: one empty window, ending as soon as it is on screen.
#include "PeakMemory.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    printPeakResident();
    return 0;
}

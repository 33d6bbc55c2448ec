// The program's own start, ending as soon as the setup window is on screen.
#include "PeakMemory.h"
#include "platform/Runtime.h"
#include "setup/Form1.h"

#include <QApplication>
#include <QTest>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tandavox"));
    Runtime runtime;
    Form1 setup(runtime);
    setup.show();
    if (!QTest::qWaitForWindowExposed(&setup))
        return 1;
    printPeakResident();
    return 0;
}

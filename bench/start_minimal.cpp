// SPDX-License-Identifier: GPL-3.0-or-later
// The least a Qt Widgets program with text does: a window with a label, a single-line box and
// a button, ending as soon as it is on screen, or staying with "stay" until it is ended. Any
// window with text pays for fonts. Built a
// second time with TANDAVOX_PROBE_NETWORK, it also loads the network library at start, as the
// program does.
#include "ResidentMemory.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#ifdef TANDAVOX_PROBE_NETWORK
#include <QTcpSocket>
#endif

#include <cstdio>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    row->addWidget(new QLabel(QStringLiteral("Name:"), &window));
    row->addWidget(new QLineEdit(&window));
    row->addWidget(new QPushButton(QStringLiteral("OK"), &window));
#ifdef TANDAVOX_PROBE_NETWORK
    // A reference is enough for the library to be loaded at start; the program, too, makes
    // its first socket only once a conversation begins.
    if (!QTcpSocket::staticMetaObject.className())
        return 1;
#endif
    window.show();
    // Staying, it goes straight into the event loop, as the program does, and paints as soon
    // as the window is exposed: a wait for the exposure here would sleep 10 ms at a time
    // whenever the server had not answered yet, and delay the paint the benchmark waits for.
    if (QApplication::arguments().contains(u"stay"))
        return QApplication::exec();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    // The most resident memory used, for the benchmark that started this probe to read.
    std::printf("%lld\n", qlonglong(peakResidentBytes()));
    return 0;
}

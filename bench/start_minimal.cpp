// SPDX-License-Identifier: GPL-3.0-or-later
// The least a Qt Widgets program with text does: a window with a label, a single-line box and
// a button, ending as soon as it is on screen. Any window with text pays for fonts.
#include "ResidentMemory.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <cstdio>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    row->addWidget(new QLabel(QStringLiteral("Name:"), &window));
    row->addWidget(new QLineEdit(&window));
    row->addWidget(new QPushButton(QStringLiteral("OK"), &window));
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    // The most resident memory used, for the benchmark that started this probe to read.
    std::printf("%lld\n", qlonglong(peakResidentBytes()));
    return 0;
}

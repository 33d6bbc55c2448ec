// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop's services: the message box and the end of the program.
#include "platform/toolkit/Runtime.h"

#include <QApplication>
#include <QMessageBox>

void Runtime::MsgBox(QWidget* owner, const QString& prompt, const QString& title) {
    QMessageBox box(QMessageBox::Critical, title, prompt, QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void Runtime::RequestAttention(QWidget* window) {
    QApplication::alert(window);
}

void Runtime::End() {
    // Leaving the event loop returns from main(), which destroys the windows without
    // raising any window's close event.
    QApplication::exit(0);
}

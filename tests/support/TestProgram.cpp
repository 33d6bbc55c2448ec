// SPDX-License-Identifier: GPL-3.0-or-later
// One complete program, driven as a user would.
#include "TestProgram.h"

#include "chat/Form2.h"
#include "platform/logbox/LogBox.h"
#include "platform/toolkit/Button.h"
#include "platform/toolkit/TextBox.h"

#include <QTest>

QString TestProgram::log() {
    return chat().chathist->Text();
}

void TestProgram::serve(const QString& nick, int port) {
    setup.txtnick->setText(nick);
    setup.txtport->setText(QString::number(port));
    QTest::mouseClick(setup.serve, Qt::LeftButton);
}

void TestProgram::connectTo(const QString& nick, int port, const QString& host) {
    setup.txtnick->setText(nick);
    setup.txtport->setText(QString::number(port));
    setup.txtip->setText(host);
    QTest::mouseClick(setup.connect_, Qt::LeftButton);
}

void TestProgram::type(const QString& line) {
    // The text is set in one step, replacing what the box held; only Enter arrives as a key event.
    chat().msg->setText(line);
    QTest::keyClick(chat().msg, Qt::Key_Return);
}

void TestProgram::logOut() {
    QTest::mouseClick(chat().logout, Qt::LeftButton);
}

QString logLines(const QStringList& lines) {
    // join() puts breaks only between lines, so the leading one makes the empty first line: "a"
    // and "b" give CR LF a CR LF b, and an empty list gives a single CR LF.
    return u"\r\n" + lines.join(u"\r\n");
}

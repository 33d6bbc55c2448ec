// SPDX-License-Identifier: GPL-3.0-or-later
// One complete program, driven as a user would.
#pragma once

#include "RecordingRuntime.h"
#include "setup/Form1.h"

#include <QStringList>

class Form2;

// One complete program, driven as a user would: its desktop and its setup window, which owns
// its chat window.
struct TestProgram {
    RecordingRuntime runtime;
    Form1 setup{runtime};

    TestProgram() { setup.show(); }
    Form2& chat() { return setup.chatWindow(); }
    QString log();

    void serve(const QString& nick, int port);
    void connectTo(const QString& nick, int port,
                   const QString& host = QStringLiteral("127.0.0.1"));
    // Types a line into the chat window and sends it with Enter.
    void type(const QString& line);
    void logOut();
};

// A log's text holding these lines, after the empty first one.
QString logLines(const QStringList& lines);

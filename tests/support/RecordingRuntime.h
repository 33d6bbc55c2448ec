// SPDX-License-Identifier: GPL-3.0-or-later
// A desktop that records message boxes and the program's end.
#pragma once

#include "platform/toolkit/Runtime.h"

#include <QList>
#include <QString>

// Stands in for the desktop: message boxes are recorded and answered at once, and the end of
// the program is counted instead of ending the test.
class RecordingRuntime final : public Runtime {
public:
    struct Box {
        QString prompt;
        QString title;
    };

    void MsgBox(QWidget* owner, const QString& prompt, const QString& title) override;
    void RequestAttention(QWidget* /*window*/) override { ++attentionRequests; }
    void End() override { ++ends; }

    QList<Box> boxes;
    int attentionRequests = 0;
    int ends = 0;
};

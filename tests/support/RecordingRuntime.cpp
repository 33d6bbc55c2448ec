// SPDX-License-Identifier: GPL-3.0-or-later
// A desktop that records message boxes and the program's end.
#include "RecordingRuntime.h"

void RecordingRuntime::MsgBox(QWidget* /*owner*/, const QString& prompt, const QString& title) {
    boxes.append({prompt, title});
}

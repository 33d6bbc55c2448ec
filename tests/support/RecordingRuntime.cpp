#include "RecordingRuntime.h"

void RecordingRuntime::MsgBox(QWidget* /*owner*/, const QString& prompt, const QString& title) {
    boxes.append({prompt, title});
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop's services: the message box and the end of the program.
#pragma once

#include <QtGlobal>

class QString;
class QWidget;

// The services of the desktop that the windows use beyond their own widgets: the modal
// message box and the end of the program. Tests put a recording runtime in its place, so
// that a message box needs no person and a program's end does not end the test.
class Runtime {
    Q_DISABLE_COPY_MOVE(Runtime)

public:
    Runtime() = default;
    virtual ~Runtime() = default;

    // A modal box with the prompt, the title, the critical-stop icon and one OK button;
    // returns when it is dismissed. Both texts show as plain text.
    virtual void MsgBox(QWidget* owner, const QString& prompt, const QString& title);

    // Asks the desktop to draw the user's eye to a window that is not active, as by
    // flashing its taskbar entry.
    virtual void RequestAttention(QWidget* window);

    // Ends the program at once: the event loop runs no further event.
    virtual void End();
};

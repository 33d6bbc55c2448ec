// SPDX-License-Identifier: GPL-3.0-or-later
// What a person sees of the windows: the captions on their frames, and the chat windows there are.
#pragma once

#include "chat/Form2.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>

// The caption as the window's frame shows it, every character as given.
inline QString shownCaption(QWidget& window) {
    // The frame exists once the window was shown; one never shown is made, not shown, to ask.
    window.winId();
    return window.windowHandle()->title();
}

// How many chat windows there are: a setup window makes its own the first time it needs one.
inline qsizetype chatWindowCount() {
    qsizetype count = 0;
    for (QWidget* window : QApplication::topLevelWidgets())
        count += qobject_cast<Form2*>(window) != nullptr;
    return count;
}

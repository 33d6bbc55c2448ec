// SPDX-License-Identifier: GPL-3.0-or-later
// A command button.
#include "platform/toolkit/Button.h"

// Builds a push button whose caption doubles as its accessible name.
Button::Button(const QString& caption, const TwipsRect& rect, QWidget* parent)
    : QPushButton(caption, parent)
    , TwipsControl(static_cast<QWidget&>(*this)) {
    setAccessibleName(caption);
    // Otherwise Enter in a dialog could press it.
    setAutoDefault(false);
    setTwipsRect(rect);
}

#include "moc_Button.cpp"

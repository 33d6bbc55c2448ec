// SPDX-License-Identifier: GPL-3.0-or-later
// A single-line text box.
#include "platform/toolkit/TextBox.h"

#include <QKeyEvent>

#include <limits>

TextBox::TextBox(const QString& text, const TwipsRect& rect, QWidget* parent)
    : QLineEdit(parent)
    , TwipsControl(static_cast<QWidget&>(*this)) {
    // A line edit holds 32,767 characters unless told otherwise, and cut a pasted line of
    // 40,000 characters to that; what the user types or pastes is sent unchanged.
    setMaxLength(std::numeric_limits<int>::max());
    QLineEdit::setText(text);
    setTwipsRect(rect);
}

void TextBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit KeyPress(enterKey);
    } else if (const QString typed = event->text(); !typed.isEmpty()) {
        emit KeyPress(typed.front().unicode());
    }
    QLineEdit::keyPressEvent(event);
}

#include "moc_TextBox.cpp"

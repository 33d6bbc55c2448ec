/*
 * A line edit positioned in twips that signals each key press carrying text, and Enter, before
 * editing.
 */
#include "platform/TextBox.h"

#include <QKeyEvent>

TextBox::TextBox(const QString& text, const TwipsRect& rect, QWidget* parent)
    : QLineEdit(text, parent)
    , TwipsControl(static_cast<QWidget&>(*this)) {
    setTwipsRect(rect);
}

void TextBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit KeyPress(enterKey);
    } else if (const QString typed = event->text(); !typed.isEmpty()) {
        // Arrows and other keys without text raise nothing; only the first UTF-16 unit is sent.
        emit KeyPress(typed.front().unicode());
    }
    // Comes last, so directly connected slots still see the text without this key.
    QLineEdit::keyPressEvent(event);
}

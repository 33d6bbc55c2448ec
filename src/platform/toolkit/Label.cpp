// SPDX-License-Identifier: GPL-3.0-or-later
// A label.
#include "platform/toolkit/Label.h"

// Builds a label that shows its caption literally.
Label::Label(const QString& caption, const TwipsRect& rect, QWidget* parent)
    : QLabel(parent)
    , TwipsControl(static_cast<QWidget&>(*this)) {
    // Qt's default format would render a caption that looks like HTML.
    setTextFormat(Qt::PlainText);
    setText(caption);
    setTwipsRect(rect);
}

#include "moc_Label.cpp"

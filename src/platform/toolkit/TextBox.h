// SPDX-License-Identifier: GPL-3.0-or-later
// A single-line text box.
#pragma once

#include "platform/toolkit/TwipsControl.h"

#include <QLineEdit>

// A single-line text box.
class TextBox final : public QLineEdit, public TwipsControl {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TextBox)

public:
    static constexpr int enterKey = 13;

    TextBox(const QString& text, const TwipsRect& rect, QWidget* parent);

    QString Text() const { return text(); }
    void setText(const QString& text) { QLineEdit::setText(text); }

signals:
    // Raised for every key that types a character (Enter gives 13) before the box handles it.
    void KeyPress(int keyAscii);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

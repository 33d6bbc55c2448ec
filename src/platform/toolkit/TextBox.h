// SPDX-License-Identifier: GPL-3.0-or-later
// A single-line text box.
#pragma once

#include "platform/toolkit/TwipsControl.h"

#include <QClipboard>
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
    // Raised before what the user pastes or drops goes in, with the text the box would then
    // hold; a handler that sets cancel leaves the box as it was. Qt's line edit took 9 s to
    // take in a paste of 20 MB, which is far more than the box's text can be used for.
    void Paste(const QString& text, bool& cancel);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void pasteFrom(QClipboard::Mode mode);
    // Whether the Paste handler refuses text put in at the caret, over the selection.
    bool refuses(const QString& added);
};

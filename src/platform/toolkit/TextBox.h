// SPDX-License-Identifier: GPL-3.0-or-later
// A single-line text box.
#pragma once

#include "platform/toolkit/TwipsControl.h"

#include <QClipboard>
#include <QLineEdit>

class QMimeData;

// A single-line text box.
class TextBox final : public QLineEdit, public TwipsControl {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TextBox)

public:
    static constexpr int enterKey = 13;
    // A format of this program's own, beside the text, in which what is pasted tells the least
    // number of UTF-16 units its text has, as a decimal number, without writing the text out.
    static constexpr char leastLengthFormat[] = "application/x-tandavox-least-length";

    TextBox(const QString& text, const TwipsRect& rect, QWidget* parent);

    QString Text() const { return text(); }
    void setText(const QString& text) { QLineEdit::setText(text); }

signals:
    // Raised for every key that types a character (Enter gives 13) before the box handles it.
    void KeyPress(int keyAscii);
    // Raised before what the user pastes or drops goes in, with the text the box would then
    // hold and its length; a handler that sets cancel leaves the box as it was. Qt's line edit
    // took 9 s to take in a paste of 20 MB, which is far more than the box's text can be used
    // for. Where what is pasted tells its length before it is written out (leastLengthFormat),
    // Paste is raised first with a null text and the least length the box would then hold:
    // a handler can refuse on that alone, and if it does not, Paste is raised again with the
    // text.
    void Paste(const QString& text, qsizetype length, bool& cancel);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void coverWhatIsBehind();
    void pasteFrom(QClipboard::Mode mode);
    // Whether the Paste handler refuses text put in at the caret, over the selection: on the
    // least length the data tells, or else on its text.
    bool refuses(const QString& added);
    bool refusesByLength(const QMimeData* data);
};

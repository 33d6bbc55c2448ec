#pragma once

#include "platform/TwipsControl.h"

#include <QPlainTextEdit>

// A read-only multi-line text box with a vertical scroll bar, built for a transcript that only
// grows. Text() reads back exactly what was put in, CR LF line breaks included; what is shown
// is that text laid out as plain text, CR LF (or a lone CR or LF) breaking the line.
//
// Appending costs the same however long the text already is: the box keeps the text in one
// string and adds only the new part to the shown document, never setting the whole text again.
class LogBox final : public QPlainTextEdit, public TwipsControl {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogBox)

public:
    LogBox(const TwipsRect& rect, QWidget* parent);

    const QString& Text() const { return m_text; }
    void setText(const QString& text);
    // The same as setText(Text() + text), without the cost of setting the whole text.
    void appendText(QStringView text);

    // The caret position, counted in characters of Text().
    qsizetype SelStart() const;
    // Moving the caret to the end scrolls the last line into view.
    void setSelStart(qsizetype position);

private:
    void showText(QStringView text);
    int documentPosition(qsizetype textPosition) const;

    QString m_text;
};

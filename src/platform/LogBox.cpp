#include "platform/LogBox.h"

#include <QScrollBar>

#include <algorithm>

namespace {

constexpr QChar carriageReturn = u'\r';
constexpr QChar lineFeed = u'\n';

// A document breaks the line at each CR and at each LF; a CR LF pair must make one break.
QString displayForm(QStringView text, bool afterCarriageReturn) {
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const bool secondHalfOfPair =
            c == lineFeed && (i > 0 ? text[i - 1] == carriageReturn : afterCarriageReturn);
        if (!secondHalfOfPair)
            shown.append(c == carriageReturn ? lineFeed : c);
    }
    return shown;
}

} // namespace

LogBox::LogBox(const TwipsRect& rect, QWidget* parent)
    : QPlainTextEdit(parent)
    , TwipsControl(static_cast<QWidget&>(*this)) {
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Every line added moves the scroll bar, so it is painted as often as the text. A flat bar
    // costs less than half of the usual styles' shaded one, whose gradients Qt fills through
    // its painting threads.
    verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: palette(base); width: 12px; margin: 0; }"
        "QScrollBar::handle:vertical { background: palette(mid); min-height: 24px; margin: 2px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Breaking only at word boundaries costs time that grows with the square of a word's
    // length, and a peer can send a line of a megabyte without a space in it.
    setWordWrapMode(QTextOption::WrapAnywhere);
    setTwipsRect(rect);
}

void LogBox::setText(const QString& text) {
    m_text = text;
    document()->clear();
    showText(displayForm(text, false));
}

void LogBox::appendText(QStringView text) {
    const bool afterCarriageReturn = !m_text.isEmpty() && m_text.back() == carriageReturn;
    m_text.append(text);
    showText(displayForm(text, afterCarriageReturn));
}

void LogBox::showText(QStringView text) {
    // Inside an edit block a cursor does not work out where on its line it stands, which
    // would shape the last line again when moving to it and the new line after inserting it.
    QTextCursor end(document());
    end.beginEditBlock();
    end.movePosition(QTextCursor::End);
    end.insertText(text.toString());
    end.endEditBlock();
}

qsizetype LogBox::SelStart() const {
    const int position = textCursor().position();
    qsizetype textPosition = 0;
    for (int shown = 0; shown < position && textPosition < m_text.size(); ++shown) {
        const bool pair = m_text[textPosition] == carriageReturn &&
                          textPosition + 1 < m_text.size() && m_text[textPosition + 1] == lineFeed;
        textPosition += pair ? 2 : 1;
    }
    return textPosition;
}

void LogBox::setSelStart(qsizetype position) {
    if (position >= m_text.size()) {
        if (!textCursor().atEnd())
            moveCursor(QTextCursor::End);
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        return;
    }
    QTextCursor caret(document());
    caret.setPosition(documentPosition(std::max<qsizetype>(position, 0)));
    setTextCursor(caret);
    ensureCursorVisible();
}

int LogBox::documentPosition(qsizetype textPosition) const {
    int position = 0;
    for (qsizetype i = 0; i < textPosition; ++i) {
        const bool secondHalfOfPair =
            m_text[i] == lineFeed && i > 0 && m_text[i - 1] == carriageReturn;
        if (!secondHalfOfPair)
            ++position;
    }
    return position;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The stock log box the benchmarks compare the log box with.
#include "StockLog.h"

#include "platform/logbox/LogScrollBar.h"

#include <QScrollBar>
#include <QTextBlock>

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
        // The flag matters only for the first character, when a pair is split between two appends:
        // "a\r" and then "\nb" adds just "b" the second time.
        const bool secondHalfOfPair =
            c == lineFeed && (i > 0 ? text[i - 1] == carriageReturn : afterCarriageReturn);
        if (!secondHalfOfPair)
            shown.append(c == carriageReturn ? lineFeed : c);
    }
    return shown;
}

} // namespace

StockLog::StockLog(QWidget* parent)
    : QPlainTextEdit(parent) {
    setReadOnly(true);
    // With undo on, the document would keep a history entry for appended text.
    setUndoRedoEnabled(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    verticalScrollBar()->setStyleSheet(LogScrollBar::styleSheet(palette()));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAnywhere);
}

// The text is kept as given, CRs included, while the document gets the form with single breaks;
// offsets into the two differ by one for each CR LF pair before them.
void StockLog::setText(const QString& text) {
    m_text = text;
    document()->clear();
    showText(displayForm(text, false));
}

void StockLog::appendText(QStringView text) {
    // Read before the append below, which changes the last character.
    const bool afterCarriageReturn = !m_text.isEmpty() && m_text.back() == carriageReturn;
    m_text.append(text);
    showText(displayForm(text, afterCarriageReturn));
}

void StockLog::showText(QStringView text) {
    QTextCursor end(document());
    end.beginEditBlock();
    end.movePosition(QTextCursor::End);
    end.insertText(text.toString());
    end.endEditBlock();
}

// Walks the kept text one document position at a time, a CR LF pair counting as one: in "a\r\nb",
// document position 2 gives offset 3.
qsizetype StockLog::SelStart() const {
    const int position = textCursor().position();
    qsizetype textPosition = 0;
    for (int shown = 0; shown < position && textPosition < m_text.size(); ++shown) {
        const bool pair = m_text[textPosition] == carriageReturn &&
                          textPosition + 1 < m_text.size() && m_text[textPosition + 1] == lineFeed;
        textPosition += pair ? 2 : 1;
    }
    return textPosition;
}

void StockLog::setSelStart(qsizetype position) {
    // The end needs no walk through the text. The bar is set even when the caret is already there,
    // since the view may be scrolled elsewhere.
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

// The inverse of SelStart, for offsets no greater than the text's length. In "a\r\nb", offsets 2
// and 3 both give 2, so an offset inside a pair lands after its break.
int StockLog::documentPosition(qsizetype textPosition) const {
    int position = 0;
    for (qsizetype i = 0; i < textPosition; ++i) {
        const bool secondHalfOfPair =
            m_text[i] == lineFeed && i > 0 && m_text[i - 1] == carriageReturn;
        if (!secondHalfOfPair)
            ++position;
    }
    return position;
}

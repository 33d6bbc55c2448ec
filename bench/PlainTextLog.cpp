// SPDX-License-Identifier: GPL-3.0-or-later
// The log a Qt developer would write, that the benchmarks compare the log box with.
#include "PlainTextLog.h"

#include <QScrollBar>

PlainTextLog::PlainTextLog(QWidget* parent)
    : QPlainTextEdit(parent) {
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
}

void PlainTextLog::setText(const QString& text) {
    clear();
    m_length = 0;
    if (!text.isEmpty())
        appendText(text);
}

void PlainTextLog::appendText(QStringView text) {
    m_length += text.size();
    // The chat window opens every line with CR LF; a document takes a paragraph a line.
    QStringView rest = text;
    if (rest.startsWith(u"\r\n"))
        rest = rest.mid(2);
    QString lines = rest.toString();
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    appendPlainText(lines);
}

void PlainTextLog::setSelStart(qsizetype /*position*/) {
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

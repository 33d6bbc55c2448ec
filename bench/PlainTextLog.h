// SPDX-License-Identifier: GPL-3.0-or-later
// The log a Qt developer would write, that the benchmarks compare the log box with.
#pragma once

#include <QPlainTextEdit>

// A read-only QPlainTextEdit that adds each line with appendPlainText, as Qt's documentation
// suggests for a log, with its own scroll bar, wrapping the window's font at words as the log
// box does and anywhere within a word too long for a row.
class PlainTextLog final : public QPlainTextEdit {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PlainTextLog)

public:
    explicit PlainTextLog(QWidget* parent);

    // The characters of the text in the chat window's form, each line opened by CR LF, so that
    // the benchmarks count both boxes alike.
    qsizetype TextLength() const { return m_length; }
    void setText(const QString& text);
    // Text in the chat window's form: each line after a CR LF becomes a paragraph of its own.
    void appendText(QStringView text);
    // Keeps the last line in view, as appendPlainText does when the view was at the end.
    void setSelStart(qsizetype position);

private:
    qsizetype m_length = 0;
};

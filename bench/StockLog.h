// SPDX-License-Identifier: GPL-3.0-or-later
// The older log, that the benchmarks keep as a row beside the log box.
#pragma once

#include <QPlainTextEdit>

// The log as it was before it had a view of its own: a read-only QPlainTextEdit that breaks
// lines anywhere, with the same flat scroll bar, appending only the new text to its document,
// and a second copy of the whole text. Not what a Qt developer would write (PlainTextLog is):
// the benchmarks keep its appends, and the program built with it, as a row of their own.
class StockLog : public QPlainTextEdit {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StockLog)

public:
    explicit StockLog(QWidget* parent);

    const QString& Text() const { return m_text; }
    qsizetype TextLength() const { return m_text.size(); }
    void setText(const QString& text);
    void appendText(QStringView text);
    qsizetype SelStart() const;
    void setSelStart(qsizetype position);

private:
    void showText(QStringView text);
    int documentPosition(qsizetype textPosition) const;

    QString m_text;
};

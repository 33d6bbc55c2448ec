// SPDX-License-Identifier: GPL-3.0-or-later
// The stock log box the benchmarks compare the log box with.
#pragma once

#include <QPlainTextEdit>

// The log as it was before it had a view of its own: a read-only QPlainTextEdit that breaks
// lines anywhere, with the same flat scroll bar, appending only the new text to its document.
// The benchmarks measure every figure of the log beside the same figure for this box.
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

// SPDX-License-Identifier: GPL-3.0-or-later
// The least a line added to a log can cost on the screen, for the benchmarks to measure the
// log against.
#pragma once

#include <QWidget>

// A window's worth of pixels moved up a row on the server, and one strip painted below with
// the new line's text: what any log pays at best to show one more line at its end.
class PaintFloor final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PaintFloor)

public:
    explicit PaintFloor(QWidget* parent);

    // The same calls as the logs', so that one benchmark drives all of them.
    QWidget* viewport() { return this; }
    qsizetype TextLength() const { return m_length; }
    void appendText(QStringView text);
    void setSelStart(qsizetype /*position*/) {}
    // What a typing box pays at best to show that it was emptied: its inside filled once.
    void clearText();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qsizetype m_length = 0;
    QString m_line;
};

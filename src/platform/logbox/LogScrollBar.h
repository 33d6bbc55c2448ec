// SPDX-License-Identifier: GPL-3.0-or-later
// LogScrollBar: the log's vertical scroll bar, painted again only when its thumb moves.
#pragma once

#include <QRect>
#include <QScrollBar>

// The log's bar, in the flat style of flatScrollBarStyleSheet(). Every line added changes its
// range and value, but its thumb moves by less than a pixel a line (about a quarter of one in a
// log of a thousand lines, not at all in one of a million, where it is at its smallest): the
// bar is painted again only when the thumb's rectangle changes, and then with two fills.
class LogScrollBar final : public QScrollBar {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogScrollBar)

public:
    explicit LogScrollBar(QWidget* parent);

    // Where the thumb is drawn, in the bar's coordinates.
    QRect thumbRect() const;

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Where the thumb was when the bar was last asked to be painted.
    QRect m_shownThumb;
};

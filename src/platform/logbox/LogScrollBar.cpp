// SPDX-License-Identifier: GPL-3.0-or-later
// LogScrollBar: the log's vertical scroll bar, painted again only when its thumb moves.
#include "platform/logbox/LogScrollBar.h"

#include "platform/logbox/FlatScrollBar.h"

#include <QEvent>
#include <QPainter>
#include <QStyleOptionSlider>

LogScrollBar::LogScrollBar(QWidget* parent)
    : QScrollBar(Qt::Vertical, parent) {
    // The style sheet still gives the bar its width, the thumb's margins and least height, and
    // where a click or a drag lands.
    setStyleSheet(flatScrollBarStyleSheet());
    // It paints every pixel of itself, so nothing beneath it needs painting first: without this
    // the box's frame was drawn again behind the bar on every line added.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QRect LogScrollBar::thumbRect() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
}

void LogScrollBar::sliderChange(SliderChange /*change*/) {
    // A new range, page or value with the thumb where it was shows nothing new. Under X the
    // bar drawn through its style sheet cost 39 to 56 µs on every line added.
    const QRect thumb = thumbRect();
    if (thumb == m_shownThumb)
        return;
    m_shownThumb = thumb;
    update();
}

void LogScrollBar::paintEvent(QPaintEvent* /*event*/) {
    // What the style sheet draws, without going through it: the bar's base, and the thumb
    // inside its margins.
    QPainter painter(this);
    painter.fillRect(rect(), palette().brush(QPalette::Base));
    const QRect thumb = thumbRect();
    if (thumb.isValid())
        painter.fillRect(thumb.adjusted(2, 2, -2, -2), palette().brush(QPalette::Mid));
}

void LogScrollBar::resizeEvent(QResizeEvent* event) {
    QScrollBar::resizeEvent(event);
    m_shownThumb = thumbRect();
    update();
}

void LogScrollBar::changeEvent(QEvent* event) {
    QScrollBar::changeEvent(event);
    // A new style or palette can move or recolour the thumb.
    m_shownThumb = thumbRect();
    update();
}

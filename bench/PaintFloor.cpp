// SPDX-License-Identifier: GPL-3.0-or-later
// The least a line added to a log can cost on the screen.
#include "PaintFloor.h"

#include <QPaintEvent>
#include <QPainter>

PaintFloor::PaintFloor(QWidget* parent)
    : QWidget(parent) {
    // Opaque, so that Qt moves the shown pixels on the server rather than painting them again.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PaintFloor::appendText(QStringView text) {
    m_length += text.size();
    m_line = text.trimmed().toString();
    scroll(0, -fontMetrics().lineSpacing());
}

void PaintFloor::clearText() {
    m_line.clear();
    update();
}

void PaintFloor::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), palette().base());
    const int row = fontMetrics().lineSpacing();
    painter.drawText(QRect(4, height() - row, width() - 8, row), Qt::AlignLeft | Qt::AlignVCenter,
                     m_line);
}

// SPDX-License-Identifier: GPL-3.0-or-later
// What every control shares: its rectangle in twips.
#include "platform/toolkit/TwipsControl.h"

#include <QWidget>

#include <algorithm>

// Keeps the rectangle in twips and derives the widget's pixels from it, so rounding never reaches
// the stored values. Left and top may be negative; only the sizes are held at zero.
void TwipsControl::setTwipsRect(const TwipsRect& rect) {
    m_rect = {rect.left, rect.top, std::max(rect.width, 0.0F), std::max(rect.height, 0.0F)};
    applyGeometry();
}

void TwipsControl::applyGeometry() {
    const float perPixel = twips::perPixel(m_widget);
    m_widget.setGeometry(
        twips::toPixels(m_rect.left, perPixel), twips::toPixels(m_rect.top, perPixel),
        twips::toPixels(m_rect.width, perPixel), twips::toPixels(m_rect.height, perPixel));
}

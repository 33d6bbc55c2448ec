// SPDX-License-Identifier: GPL-3.0-or-later
// What every control shares: its rectangle in twips.
#include "platform/toolkit/TwipsControl.h"

#include <QWidget>

#include <algorithm>

void TwipsControl::setLeft(float value) {
    m_rect.left = value;
    applyGeometry();
}

void TwipsControl::setTop(float value) {
    m_rect.top = value;
    applyGeometry();
}

void TwipsControl::setWidth(float value) {
    m_rect.width = std::max(value, 0.0F);
    applyGeometry();
}

void TwipsControl::setHeight(float value) {
    m_rect.height = std::max(value, 0.0F);
    applyGeometry();
}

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

// SPDX-License-Identifier: GPL-3.0-or-later
// What every control shares: its rectangle in twips.
#pragma once

#include "platform/toolkit/Twips.h"

class QWidget;

// What every control shares: a rectangle in twips, read back exactly as it was set, and
// placed on its widget in pixels. Mixed into the concrete controls beside their Qt widget.
class TwipsControl {
public:
    TwipsRect twipsRect() const { return m_rect; }
    // Sizes below zero are not valid for a control; they are held at zero.
    void setTwipsRect(const TwipsRect& rect);

protected:
    explicit TwipsControl(QWidget& widget)
        : m_widget(widget) {}
    ~TwipsControl() = default;

private:
    void applyGeometry();

    QWidget& m_widget;
    TwipsRect m_rect;
};

// SPDX-License-Identifier: GPL-3.0-or-later
// What every control shares: its rectangle in twips.
#pragma once

#include "platform/toolkit/Twips.h"

class QWidget;

// What every control shares: a rectangle in twips, read back exactly as it was set, and
// placed on its widget in pixels. Mixed into the concrete controls beside their Qt widget.
class TwipsControl {
public:
    float Left() const { return m_rect.left; }
    float Top() const { return m_rect.top; }
    float Width() const { return m_rect.width; }
    float Height() const { return m_rect.height; }
    TwipsRect twipsRect() const { return m_rect; }

    void setLeft(float value);
    void setTop(float value);
    // Sizes below zero are not valid for a control; they are held at zero.
    void setWidth(float value);
    void setHeight(float value);
    void setTwipsRect(const TwipsRect& rect);

    // Places the widget again, for instance after the screen's resolution changed.
    void applyGeometry();

protected:
    explicit TwipsControl(QWidget& widget)
        : m_widget(widget) {}
    ~TwipsControl() = default;

private:
    QWidget& m_widget;
    TwipsRect m_rect;
};

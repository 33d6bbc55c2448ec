// SPDX-License-Identifier: GPL-3.0-or-later
// Window geometry in twips, and its pixels.
#pragma once

class QWidget;

// Window geometry is kept in twips, 1/1440 inch, as single-precision floats, and turned into
// pixels only when it reaches a widget. At 96 dpi a pixel is 15 twips.
namespace twips {

inline constexpr float perInch = 1440.0F;

float perPixel(float logicalDpi);
float perPixel(const QWidget& widget);
int toPixels(float value, float twipsPerPixel);
float fromPixels(int pixels, float twipsPerPixel);

} // namespace twips

// A control's rectangle in twips, relative to its window's inner area.
struct TwipsRect {
    float left = 0;
    float top = 0;
    float width = 0;
    float height = 0;
};

// SPDX-License-Identifier: GPL-3.0-or-later
// Twips and pixels.
#include "platform/toolkit/Twips.h"

#include <QWidget>

#include <cmath>

namespace twips {

// Converts between twips and pixels at a widget's horizontal dpi; a dpi of zero or less counts as
// 96, giving 15 twips per pixel.
float perPixel(float logicalDpi) {
    return logicalDpi > 0 ? perInch / logicalDpi : 15.0F;
}

float perPixel(const QWidget& widget) {
    return perPixel(float(widget.logicalDpiX()));
}

// Halves round away from zero: at 15 twips per pixel, 7.5 gives 1 and -7.5 gives -1.
int toPixels(float value, float twipsPerPixel) {
    return int(std::lround(value / twipsPerPixel));
}

float fromPixels(int pixels, float twipsPerPixel) {
    return float(pixels) * twipsPerPixel;
}

} // namespace twips

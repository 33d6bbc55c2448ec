// SPDX-License-Identifier: GPL-3.0-or-later
// The flat style of the log's scroll bar.
#pragma once

#include <QString>

// The style of the log's vertical scroll bar. Every line added moves the bar, so it is painted
// as often as the text. A flat bar costs less than half of the usual styles' shaded one, whose
// gradients Qt fills through its painting threads.
inline QString flatScrollBarStyleSheet() {
    return QStringLiteral(
        "QScrollBar:vertical { background: palette(base); width: 12px; margin: 0; }"
        "QScrollBar::handle:vertical { background: palette(mid); min-height: 24px; margin: 2px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }");
}

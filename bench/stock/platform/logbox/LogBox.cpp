// SPDX-License-Identifier: GPL-3.0-or-later
// The chat window's log box over the stock text box, for the stock build of the benchmarks.
#include "platform/logbox/LogBox.h"

LogBox::LogBox(const TwipsRect& rect, QWidget* parent)
    : StockLog(parent)
    , TwipsControl(static_cast<QWidget&>(*this)) {
    setTwipsRect(rect);
}

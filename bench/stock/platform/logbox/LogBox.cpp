// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/logbox/LogBox.h"

LogBox::LogBox(const TwipsRect& rect, QWidget* parent)
    : StockLog(parent)
    , TwipsControl(static_cast<QWidget&>(*this)) {
    setTwipsRect(rect);
}

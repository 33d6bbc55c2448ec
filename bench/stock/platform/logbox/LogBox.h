// SPDX-License-Identifier: GPL-3.0-or-later
// The chat window's log box over the stock text box, for the stock build of the benchmarks.
#pragma once

#include "StockLog.h"
#include "platform/toolkit/TwipsControl.h"

#include <initializer_list>

// The chat window's log box, built on the stock box, for the benchmark that runs the whole
// program with the log as it was.
class LogBox final : public StockLog, public TwipsControl {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogBox)

public:
    LogBox(const TwipsRect& rect, QWidget* parent);

    // The chat window hands the break, the speaker and the line apart; the stock box takes
    // them joined.
    using StockLog::appendText;
    void appendText(std::initializer_list<QStringView> parts) {
        QString joined;
        for (const QStringView part : parts)
            joined += part;
        StockLog::appendText(joined);
    }
    // What the memory budget counts: the box's own copy of the text, at two bytes a character,
    // for the document it keeps beside it tells nothing.
    qint64 heldBytesWith(std::initializer_list<QStringView> parts) const {
        qint64 characters = TextLength();
        for (const QStringView part : parts)
            characters += part.size();
        return 2 * characters;
    }
};

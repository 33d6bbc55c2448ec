// SPDX-License-Identifier: GPL-3.0-or-later
// A label.
#pragma once

#include "platform/toolkit/TwipsControl.h"

#include <QLabel>

// A QLabel that is also a TwipsControl, given its caption and rectangle when constructed.
class Label final : public QLabel, public TwipsControl {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Label)

public:
    Label(const QString& caption, const TwipsRect& rect, QWidget* parent);
};

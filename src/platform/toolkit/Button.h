// SPDX-License-Identifier: GPL-3.0-or-later
// A command button.
#pragma once

#include "platform/toolkit/TwipsControl.h"

#include <QPushButton>

// A command button; its Click event is QPushButton::clicked.
class Button final : public QPushButton, public TwipsControl {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Button)

public:
    Button(const QString& caption, const TwipsRect& rect, QWidget* parent);
};

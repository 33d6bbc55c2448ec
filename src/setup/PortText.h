// SPDX-License-Identifier: GPL-3.0-or-later
// The port a start uses, read from the port box's text.
#pragma once

#include <QStringView>

#include <optional>

// The port a start uses, from the text of the port box: the number the text begins with (an
// optional sign, digits and a decimal fraction, after any leading blanks; no number counts as
// 0; anything after it is ignored), rounded to the nearest whole number, halves to the even.
double leadingNumber(QStringView text);
double roundHalfToEven(double value);

// The port, or nothing when the rounded value is no TCP port a conversation can use (1 to 65535).
std::optional<int> portFromText(QStringView text);

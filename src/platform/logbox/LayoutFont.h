// SPDX-License-Identifier: GPL-3.0-or-later
// The font a stretch of the log is laid out in.
#pragma once

#include <QFont>
#include <QStringView>

// The font to lay out text in so that it shows exactly as in font, for less where it can.
//
// Where font lacks a character, the layout asks the system's fallback fonts, one after the
// other, for every such character of every layout: a character that no font has is asked of
// all of them, each time it is laid out, and a run of Chinese without a Chinese font was laid
// out at 2.5 times the cost of the same run with no fallback at all. Where every character of
// the text is in font itself or in no font at all, the fallback finds nothing, and the text
// shows the same without it: font is given back without its fallback then. Which font has a
// character is found once for each character and remembered.
// On Windows, which finds its fallback fonts past what Qt tells of them, font is always
// given back as it is.
QFont layoutFont(const QFont& font, QStringView text);

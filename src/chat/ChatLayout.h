// SPDX-License-Identifier: GPL-3.0-or-later
// Where the chat window's controls stand, in twips.
#pragma once

#include "platform/toolkit/Twips.h"

// Where the chat window's controls stand, in twips.
struct ChatLayout {
    TwipsRect chathist;
    TwipsRect logout;
    TwipsRect send;
    TwipsRect msg;
};

// Fits the controls to an inner area of width by height twips: the send button in the bottom
// right corner, the typing box filling the row to its left, the log filling the rest below the
// logout button. A size that would come out negative in a small window is held at zero.
ChatLayout fitChatWindow(ChatLayout controls, float width, float height);

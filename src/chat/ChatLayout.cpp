// SPDX-License-Identifier: GPL-3.0-or-later
// Where the chat window's controls stand for a given inner size.
#include "chat/ChatLayout.h"

#include <algorithm>

namespace {

float atLeastZero(float size) {
    return std::max(size, 0.0F);
}

} // namespace

ChatLayout fitChatWindow(ChatLayout controls, float width, float height) {
    // Each step reads the values the steps before it left.
    controls.send.top = height - controls.send.height;
    controls.send.left = width - controls.send.width;
    controls.msg.width = atLeastZero(controls.send.left);
    controls.msg.top = controls.send.top;
    controls.chathist.height = atLeastZero(controls.msg.top - controls.logout.height);
    controls.chathist.width = atLeastZero(width);
    return controls;
}

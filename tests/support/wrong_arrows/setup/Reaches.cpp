// SPDX-License-Identifier: GPL-3.0-or-later
// A setup window that reaches past the chat window into its log box, for the check to refuse.
#include "chat/Form2.h"
#include "platform/logbox/LogBox.h"

// SPDX-License-Identifier: GPL-3.0-or-later
// An endpoint that reaches up to a window, for the check of the rooms' arrows to refuse.
#include "platform/endpoint/Reaches.h"

#include "platform/toolkit/Window.h"

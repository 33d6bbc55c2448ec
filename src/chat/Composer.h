// SPDX-License-Identifier: GPL-3.0-or-later
// What a line typed into the chat window asks for.
#pragma once

#include "chat/Protocol.h"

#include <QString>

// What a line typed into the chat window asks for. "/NICK " and "/ACTION " at its start, in any
// letter case, make a rename or an action whose argument is the rest, exactly as typed;
// anything else is said as it stands.
struct TypedLine {
    MessageKind kind = MessageKind::Say;
    QString argument;
};

TypedLine takeApartTyped(const QString& typed);

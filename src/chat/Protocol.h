// SPDX-License-Identifier: GPL-3.0-or-later
// The messages on the wire.
#pragma once

#include <QString>
#include <QStringView>

// What travels between the two ends: a message is one kind character followed by its payload,
// with no length, terminator or escaping. Whatever one delivery brings is one message.
enum class MessageKind {
    Announce, // "N": the sender's nickname, once, when the connection is made
    Say,      // "S": a line the sender typed
    Action,   // "A": what the sender does
    Rename,   // "n": the sender's new nickname
    Unknown,  // anything else, and an empty delivery
};

QString buildMessage(MessageKind kind, const QString& payload);
// The kind of the message a delivery holds, told by its first character.
MessageKind kindOf(QStringView delivery);

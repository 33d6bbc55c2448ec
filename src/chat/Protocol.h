#pragma once

#include <QString>

// What travels between the two ends: a message is one kind character followed by its payload,
// with no length, terminator or escaping. Whatever one delivery brings is one message.
enum class MessageKind {
    Announce, // "N": the sender's nickname, once, when the connection is made
    Say,      // "S": a line the sender typed
    Action,   // "A": what the sender does
    Rename,   // "n": the sender's new nickname
    Unknown,  // anything else, and an empty delivery
};

struct Message {
    MessageKind kind = MessageKind::Unknown;
    QString payload;
};

QString buildMessage(MessageKind kind, const QString& payload);
Message takeApart(const QString& delivery);
// A later part of one message that was too long for one delivery: the parts of a Say or an
// Action read as more of the same kind. A name is kept short anyway, so the rest of an Announce
// or a Rename is dropped.
Message continuedMessage(MessageKind continued, const QString& part);

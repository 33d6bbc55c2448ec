// SPDX-License-Identifier: GPL-3.0-or-later
// The receive rule: what a delivery from the peer changes.
#pragma once

#include "chat/Protocol.h"

#include <QString>

#include <optional>

// A line the log gains: the part that names the speaker, then the text the peer sent, read
// in place from the delivery, which may be a megabyte.
struct LogLine {
    QString head;
    QStringView text;
};

// What one delivery from the peer changes in the chat window.
struct Received {
    // The kind of message this delivery belongs to (that of the message it continues, if any).
    MessageKind kind = MessageKind::Unknown;
    // The line the log gains, if any; it reads from the delivery, so it lasts no longer.
    std::optional<LogLine> line;
    // The peer's new name, if it changed; the caption then names it.
    std::optional<QString> peerNick;
    // Whether a window in the background should ask for the user's attention.
    bool attention = false;
};

// The longest peer's name kept, in characters. The name is repeated in every line the peer
// says; uncut, a name of 128,000 characters and twenty two-byte lines added 2.56 million
// characters to the log.
inline constexpr qsizetype keptNickLength = 256;

// The peer's name as the program keeps it: its first keptNickLength characters, one fewer
// where the cut would split a character in two, followed by "…" when anything was cut.
QString keptPeerNick(QStringView announced);

// The receive rule: what the delivery means, given the peer's name as it stands. A delivery
// that continues a message the size bound cut (continuing holds that message's kind) is more
// of it: more of a Say or an Action is a line of the same kind with the whole delivery as its
// text; more of an Announce or a Rename is dropped, the name being cut anyway.
Received receive(const QString& delivery, const QString& peerNick,
                 std::optional<MessageKind> continuing = std::nullopt);
// The line would read from a delivery gone by the time it is used.
Received receive(QString&& delivery, const QString& peerNick,
                 std::optional<MessageKind> continuing = std::nullopt) = delete;

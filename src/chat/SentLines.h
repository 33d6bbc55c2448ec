// SPDX-License-Identifier: GPL-3.0-or-later
// The user's lines of a conversation by where they end in what was sent, and those that never
// arrived.
#pragma once

#include <QString>

#include <deque>
#include <optional>

// The lines the user sent in one conversation, each by the number of bytes sent in the
// conversation up to its end, so that when the conversation ends through the network the log
// can say which of them never reached the peer: the system knows how many bytes the peer
// acknowledged, and a line arrived when all of its bytes did.
class SentLines final {
public:
    // A line the user sent, whose last byte is byte number `end` of the conversation; the
    // lines that the peer is known to have acknowledged, to `acknowledged`, are forgotten.
    void sent(qint64 end, std::optional<qint64> acknowledged);
    void clear() { m_ends.clear(); }

    // The line the log gains when the conversation ends, given how many bytes the peer had
    // acknowledged (nothing where the system cannot tell) and how many had left this program:
    // how many of the user's lines did not arrive. Nothing when all of them did.
    std::optional<QString> endingLine(std::optional<qint64> acknowledged, qint64 handedOver,
                                      const QString& peerNick) const;

private:
    qsizetype endingPast(qint64 bytes) const;

    // Kept in the order sent, so ascending.
    std::deque<qint64> m_ends;
};

// SPDX-License-Identifier: GPL-3.0-or-later
// Which deliveries that are no message go on with the peer's last one, with time as input.
#pragma once

#include "chat/Protocol.h"

#include <QStringView>

#include <chrono>
#include <optional>

// The wire has no framing, and a delivery is what came before a quiet moment. When a send
// stalls for longer than that (a sender that writes the kind character alone, a link that holds
// the rest), its rest arrives as a delivery of its own, beginning with an ordinary character.
// Judged by that character it is no message and would be dropped whole, silently; coming close
// after the peer's last line, it is that line's rest, and is shown as more of it, as the parts
// of a long send are. What comes with nothing said before it, after a name, or long after, is
// still dropped. A rest that happens to begin with a kind character is judged as that kind.
class ContinuationRule final {
public:
    using Time = std::chrono::milliseconds;

    // The kind of the line that a delivery received at `now` goes on with, if any. `roundTrip`
    // is the connection's as the system measures it, 0 where it cannot tell.
    std::optional<MessageKind> continues(QStringView delivery, Time now,
                                         std::chrono::microseconds roundTrip) const;
    // The delivery received at `now` was taken as this kind (Unknown: dropped).
    void took(MessageKind kind, Time now);
    // A new conversation: nothing said before.
    void reset();

    // How long after the last line its rest may come: a few round trips, and no less than the
    // longest quiet moment that ends a delivery on a link whose round trip is unknown or short,
    // which a stalled rest has outlasted by definition.
    static Time window(std::chrono::microseconds roundTrip);

private:
    MessageKind m_lastKind = MessageKind::Unknown;
    Time m_lastAt{};
};

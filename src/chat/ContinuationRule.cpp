// SPDX-License-Identifier: GPL-3.0-or-later
// Which deliveries that are no message go on with the peer's last one, with time as input.
#include "chat/ContinuationRule.h"

#include <algorithm>

using namespace std::chrono_literals;

ContinuationRule::Time ContinuationRule::window(std::chrono::microseconds roundTrip) {
    // Four round trips: a stalled segment is sent again after one to three.
    return std::max<Time>(1s, std::chrono::duration_cast<Time>(4 * roundTrip));
}

std::optional<MessageKind> ContinuationRule::continues(QStringView delivery, Time now,
                                                       std::chrono::microseconds roundTrip) const {
    if (delivery.isEmpty() || kindOf(delivery) != MessageKind::Unknown)
        return std::nullopt;
    if (m_lastKind != MessageKind::Say && m_lastKind != MessageKind::Action)
        return std::nullopt;
    if (now - m_lastAt > window(roundTrip))
        return std::nullopt;
    return m_lastKind;
}

void ContinuationRule::took(MessageKind kind, Time now) {
    if (kind == MessageKind::Unknown)
        return;
    m_lastKind = kind;
    m_lastAt = now;
}

void ContinuationRule::reset() {
    m_lastKind = MessageKind::Unknown;
    m_lastAt = {};
}

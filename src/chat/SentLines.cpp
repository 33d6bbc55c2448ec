// SPDX-License-Identifier: GPL-3.0-or-later
// The user's lines of a conversation by where they end in what was sent, and those that never
// arrived.
#include "chat/SentLines.h"

#include <algorithm>

namespace {

QString lastLines(qsizetype count) {
    return count == 1 ? QStringLiteral("Your last line")
                      : u"Your last " + QString::number(count) + u" lines";
}

} // namespace

void SentLines::sent(qint64 end, std::optional<qint64> acknowledged) {
    if (acknowledged)
        while (!m_ends.empty() && m_ends.front() <= *acknowledged)
            m_ends.pop_front();
    m_ends.push_back(end);
}

qsizetype SentLines::endingPast(qint64 bytes) const {
    return qsizetype(m_ends.end() - std::upper_bound(m_ends.begin(), m_ends.end(), bytes));
}

std::optional<QString> SentLines::endingLine(std::optional<qint64> acknowledged, qint64 handedOver,
                                             const QString& peerNick) const {
    if (acknowledged) {
        const qsizetype lost = endingPast(*acknowledged);
        if (lost == 0)
            return std::nullopt;
        return u"[#] " + lastLines(lost) + u" did not reach " + peerNick + u'.';
    }
    if (m_ends.empty())
        return std::nullopt;
    // The system cannot tell what the peer acknowledged; what never left this program is known.
    const qsizetype unsent = endingPast(handedOver);
    if (unsent == 0)
        return u"[#] Whether your last lines reached " + peerNick + u" cannot be told here.";
    return u"[#] " + lastLines(unsent) + u" did not reach " + peerNick +
           u"; whether the ones before did cannot be told here.";
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/endpoint/DeliveryAssembler.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

// Where the system does not tell its segment size (Wine, Windows before 10), a read longer than
// the largest segment that every path carries, that of IPv6's smallest link, is taken as part
// of a longer send. A message that fits it is still raised at once.
constexpr qsizetype assumedSegmentSize = 1220;

} // namespace

std::vector<DeliveryAssembler::Delivery>
DeliveryAssembler::take(QByteArrayView bytes, const Connection& connection, Time now) {
    const qsizetype segmentSize = connection.segmentSize;
    std::vector<Delivery> out;
    if (bytes.isEmpty())
        return out;
    // Held only for a character that this read does not finish: the held text was a message
    // of its own, from an 8-bit peer, ending in a byte that merely looks like a lead byte.
    if (!m_awaitingRest && holdsAnything() && !m_decoder.continuedBy(bytes))
        std::ranges::move(finish(), std::back_inserter(out));
    if (!m_awaitingRest && !holdsAnything())
        m_partStart = now;

    const qsizetype bound = m_limits.sizeBound;
    const bool segmentBoundary = segmentSize > 0 && bytes.size() % segmentSize == 0;
    const qsizetype largeRead = segmentSize > 0 ? segmentSize : assumedSegmentSize;
    const bool partOfLonger = m_awaitingRest || segmentBoundary || bytes.size() > largeRead;
    const auto decode = [&](QByteArrayView piece) {
        // A longer send is decoded into room for the largest delivery at once: grown read by
        // read, the text was copied again at every step.
        if (partOfLonger && m_held.capacity() < bound)
            m_held.reserve(bound);
        m_decoder.decodeAppending(piece, m_held);
        m_heldBytes += piece.size();
    };
    qsizetype at = 0;
    while (m_heldBytes + (bytes.size() - at) > bound) {
        const qsizetype room = bound - m_heldBytes;
        decode(bytes.sliced(at, room));
        at += room;
        cutPart(out, now);
    }
    decode(bytes.sliced(at));

    if (partOfLonger) {
        m_awaitingRest = true;
        m_quietUntil =
            now + (segmentBoundary ? m_limits.segmentBoundaryWait : m_limits.largeReadWait);
        m_outOfOrderSeen = connection.outOfOrderSegments;
        if (now >= m_partStart + m_limits.ageBound)
            cutPart(out, now);
    } else if (m_decoder.awaitsMore()) {
        m_characterUntil = now + m_limits.characterWait;
    } else {
        giveOut(out, std::exchange(m_held, QString()), std::exchange(m_heldBytes, 0));
        m_cut = false;
    }
    return out;
}

std::vector<DeliveryAssembler::Delivery> DeliveryAssembler::expire(Time now,
                                                                   const Connection& connection) {
    std::vector<Delivery> out;
    if (m_awaitingRest) {
        if (now >= m_quietUntil && connection.outOfOrderSegments != m_outOfOrderSeen) {
            m_outOfOrderSeen = connection.outOfOrderSegments;
            m_quietUntil = now + m_limits.segmentBoundaryWait;
        }
        if (now >= m_quietUntil)
            return finish();
        if (now >= m_partStart + m_limits.ageBound)
            cutPart(out, now);
    } else if (holdsAnything() && now >= m_characterUntil) {
        return finish();
    }
    return out;
}

std::vector<DeliveryAssembler::Delivery> DeliveryAssembler::finish() {
    std::vector<Delivery> out;
    m_held += m_decoder.finish();
    giveOut(out, std::exchange(m_held, QString()), std::exchange(m_heldBytes, 0));
    m_awaitingRest = false;
    m_cut = false;
    return out;
}

std::optional<DeliveryAssembler::Time> DeliveryAssembler::deadline() const {
    if (m_awaitingRest)
        return std::min(m_quietUntil, m_partStart + m_limits.ageBound);
    if (holdsAnything())
        return m_characterUntil;
    return std::nullopt;
}

void DeliveryAssembler::reset() {
    m_decoder.reset();
    m_held.clear();
    m_heldBytes = 0;
    m_awaitingRest = false;
    m_cut = false;
}

void DeliveryAssembler::cutPart(std::vector<Delivery>& out, Time now) {
    const qsizetype carried = m_decoder.awaitedBytes();
    giveOut(out, std::exchange(m_held, QString()), m_heldBytes - carried);
    m_heldBytes = carried;
    m_cut = true;
    m_partStart = now;
}

void DeliveryAssembler::giveOut(std::vector<Delivery>& out, QString text, qint64 bytes) {
    if (bytes == 0 && text.isEmpty())
        return;
    out.push_back({std::move(text), bytes, m_cut});
}

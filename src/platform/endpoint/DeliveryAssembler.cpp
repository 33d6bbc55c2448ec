// SPDX-License-Identifier: GPL-3.0-or-later
// The delivery rule: reads of a connection joined into deliveries.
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
        if (partOfLonger && m_held.capacity() < bound) {
            if (m_spare.capacity() >= bound) {
                m_spare.resize(0);
                m_spare.append(m_held);
                m_held = std::exchange(m_spare, QString());
            } else {
                m_held.reserve(bound);
            }
        }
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
        if (!m_awaitingRest)
            m_longestGap.reset();
        else if (connection.outOfOrderSegments == m_outOfOrderSeen && !m_gapStalled &&
                 showsPace(now - m_lastRead, connection))
            m_longestGap = std::max(m_longestGap.value_or(Time(0)), now - m_lastRead);
        m_gapStalled = false;
        m_lastRead = now;
        m_lastOnBoundary = segmentBoundary;
        m_awaitingRest = true;
        m_outOfOrderSeen = connection.outOfOrderSegments;
        m_quietUntil = now + quietWait(connection, segmentBoundary);
        if (now >= m_partStart + m_limits.ageBound)
            cutPart(out, now);
    } else if (m_decoder.awaitsMore()) {
        m_characterUntil = now + m_limits.characterWait;
        // Reads that each end inside a character, each finishing the one before, would
        // otherwise hold their text for as long as they keep coming.
        if (now >= m_partStart + m_limits.ageBound)
            cutPart(out, now);
    } else {
        giveOut(out, std::exchange(m_held, QString()), std::exchange(m_heldBytes, 0));
        m_cut = false;
    }
    return out;
}

std::vector<DeliveryAssembler::Delivery> DeliveryAssembler::expire(Time now,
                                                                   const Connection& connection) {
    std::vector<Delivery> out;
    if (!m_awaitingRest && !holdsAnything())
        return out;
    Time& until = m_awaitingRest ? m_quietUntil : m_characterUntil;
    if (now >= until && connection.pendingBytes > 0) {
        // The bytes are read next; till then the wait goes on.
        until = now + m_limits.shortestWait;
        m_gapStalled = true;
    } else if (m_awaitingRest && now >= until &&
               (connection.holeOpen || connection.outOfOrderSegments != m_outOfOrderSeen)) {
        // The rest comes once the missing segment is sent again. A lost retransmission leaves
        // the hole open with nothing arriving for the peer's retransmission timer, longer than
        // any quiet moment; the hole is looked at again until it fills, and the age bound still
        // gives out what waits. What fills it is read, and that read sets the wait for a lost
        // tail where it ends on a segment boundary.
        m_outOfOrderSeen = connection.outOfOrderSegments;
        m_gapStalled = true;
        until = now + std::max(m_limits.holeWait, quietWait(connection, false));
    }
    if (now >= until)
        return finish();
    if (now >= m_partStart + m_limits.ageBound)
        cutPart(out, now);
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

void DeliveryAssembler::giveBack(QString&& text) {
    if (m_spare.isNull() && text.isDetached() && text.capacity() >= m_limits.sizeBound)
        m_spare = std::move(text);
}

void DeliveryAssembler::handled(Time now) {
    // A receiver slower than the peer left each gap as long as its own work on the read
    // before, and a flood on loopback waited twice that for its last part.
    if (m_awaitingRest)
        m_lastRead = std::max(m_lastRead, now);
}

std::optional<DeliveryAssembler::Time> DeliveryAssembler::deadline() const {
    if (!m_awaitingRest && !holdsAnything())
        return std::nullopt;
    return std::min(m_awaitingRest ? m_quietUntil : m_characterUntil,
                    m_partStart + m_limits.ageBound);
}

void DeliveryAssembler::reset() {
    m_decoder.reset();
    m_held.clear();
    m_spare.clear();
    m_heldBytes = 0;
    m_awaitingRest = false;
    m_cut = false;
}

namespace {

// How long after the last read of a burst the next burst may come: a round trip and four
// variances, the system's own timeout for a retransmission, but with the variance term at
// least a quarter of the round trip, for the delayed acknowledgements and the jitter that the
// measure missed, and at most half of it. The system's first guess of the variance, half a
// round trip, stands while this end sends little; with the full four variances a send a round
// trip and a half after the last joined it on a 600 ms link.
std::chrono::microseconds burstGap(const DeliveryAssembler::Connection& connection) {
    const auto roundTrip = connection.roundTrip;
    return roundTrip + std::clamp(4 * connection.roundTripVariance, roundTrip / 4, roundTrip / 2);
}

// How long after the last read of a send that ended on a segment boundary its last segment may
// still come, had it been lost: nothing is missing before it, so no hole shows. While more
// than one segment waits for its acknowledgement, the peer's system probes for a lost tail two
// of its round trips after sending it, and the probe takes half a round trip to arrive; the
// variance term of burstGap covers the peer measuring a slower round trip than this end and
// its timer's coarse ticks. The same wait gives room to the next burst of a long send on a
// lossy link, which came a round trip and a half to two after the last when the
// acknowledgements that let it go were late.
// Not covered here: a probe for the one segment left unacknowledged, the usual case, as this
// end acknowledges all before it; loneTailProbeGap is for that. Nor a probe that is lost too,
// or a retransmission timer, or a probe on a far link, later than the limit for it. Then the
// rest shows as a message of its own.
std::chrono::microseconds tailProbeGap(const DeliveryAssembler::Connection& connection) {
    const auto roundTrip = connection.roundTrip;
    return burstGap(connection) + roundTrip + roundTrip / 2;
}

// The peer's system waits a fifth of a second more before it probes for a lone unacknowledged
// segment, for a delayed acknowledgement of it.
constexpr std::chrono::microseconds delayedAcknowledgement = std::chrono::milliseconds(200);

// The same when the last segment was the only one left unacknowledged: the peer probes for it
// two of its round trips and a delayed acknowledgement after sending it, and it may have left
// a round trip after the segments before it, once an acknowledgement let it go. On a link of
// 40 ms the rest came 285 to 350 ms after the last read. A wait that long holds every send of
// exactly whole segments, so it is taken only on a far link (Limits::farRoundTrip); on a near
// link the rest of such a send shows as a message of its own.
std::chrono::microseconds loneTailProbeGap(const DeliveryAssembler::Connection& connection) {
    return tailProbeGap(connection) + delayedAcknowledgement + connection.roundTrip;
}

} // namespace

bool DeliveryAssembler::showsPace(Time gap, const Connection& connection) const {
    if (connection.roundTrip <= std::chrono::microseconds(0))
        return true;
    // A gap after a read that ended on a segment boundary, longer than the bursts explain and
    // no longer than the wait for a lost last segment, was most likely that wait: counted twice
    // over as the pace, it held the send for twice the peer's probe once the segment had come,
    // and the wait grew with every segment lost that way until it took in the next send.
    if (m_lastOnBoundary && gap > burstGap(connection) && gap <= tailWait(connection))
        return false;
    // A gap of about a round trip is the wait for acknowledgements, which burstGap covers;
    // counted twice over as the pace, it held a far link's long send for two round trips, and
    // the next send joined it.
    return gap < connection.roundTrip / 2 || gap > burstGap(connection);
}

DeliveryAssembler::Time DeliveryAssembler::tailWait(const Connection& connection) const {
    const Time bursts = std::chrono::ceil<Time>(burstGap(connection));
    if (connection.roundTrip >= m_limits.farRoundTrip)
        return std::min(std::chrono::ceil<Time>(loneTailProbeGap(connection)),
                        std::max(bursts, m_limits.tailProbeWait + std::chrono::duration_cast<Time>(
                                                                      delayedAcknowledgement)));
    return std::min(std::chrono::ceil<Time>(tailProbeGap(connection)),
                    std::max(bursts, m_limits.tailProbeWait));
}

DeliveryAssembler::Time DeliveryAssembler::quietWait(const Connection& connection,
                                                     bool segmentBoundary) const {
    if (connection.roundTrip <= std::chrono::microseconds(0))
        return segmentBoundary ? m_limits.segmentBoundaryWait : m_limits.largeReadWait;
    const Time bursts = std::chrono::ceil<Time>(burstGap(connection));
    const Time pace = m_longestGap ? 2 * *m_longestGap : m_limits.firstReadWait;
    const Time tail = segmentBoundary ? tailWait(connection) : Time(0);
    return std::min(std::max({bursts, pace, tail, m_limits.shortestWait}), m_limits.longestWait);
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

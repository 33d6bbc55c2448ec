// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/DeliveryAssembler.h"

#include <algorithm>
#include <iterator>
#include <utility>

// The result runs oldest first: held text that this read does not continue, then parts filled to
// the size bound, then the remainder unless it has to wait.
std::vector<DeliveryAssembler::Delivery> DeliveryAssembler::take(QByteArrayView bytes,
                                                                 qsizetype segmentSize, Time now) {
    std::vector<Delivery> out;
    if (bytes.isEmpty())
        return out;
    // Held only for a character that this read does not finish: the held text was a message
    // of its own, from an 8-bit peer, ending in a byte that merely looks like a lead byte.
    if (holdsAnything() && !m_heldForRest && !m_decoder.continuedBy(bytes))
        std::ranges::move(finish(), std::back_inserter(out));

    const qsizetype bound = m_limits.sizeBound;
    qsizetype at = 0;
    // Data that exactly fills the bound is not cut. The loop leaves m_heldBytes no higher than the
    // bound, so room cannot be negative on the next call.
    while (m_heldBytes + (bytes.size() - at) > bound) {
        const qsizetype room = bound - m_heldBytes;
        m_held += m_decoder.decode(bytes.sliced(at, room));
        m_heldBytes += room;
        at += room;
        // A character that the cut leaves unfinished goes on in the next part.
        const qsizetype carried = m_decoder.awaitedBytes();
        // giveOut() reads m_cutByBound, so the flag is set only afterwards: the first part goes
        // out unmarked, later ones as continuations.
        giveOut(out, std::exchange(m_held, QString()), m_heldBytes - carried);
        m_heldBytes = carried;
        m_cutByBound = true;
    }
    const QByteArrayView rest = bytes.sliced(at);
    m_held += m_decoder.decode(rest);
    m_heldBytes += rest.size();

    const bool segmentBoundary = segmentSize > 0 && bytes.size() % segmentSize == 0;
    const bool large = segmentSize > 0 && bytes.size() > segmentSize;
    // The latest read alone decides. With 1460-byte segments and the default limits, a read of
    // 2920 bytes waits 500 ms and one of 3000 waits 50 ms, while one of 700 releases all that is
    // held, unless it ends inside a character.
    m_heldForRest = segmentBoundary || large;
    if (m_heldForRest) {
        m_deadline =
            now + (segmentBoundary ? m_limits.segmentBoundaryWait : m_limits.largeReadWait);
    } else if (m_decoder.awaitsMore()) {
        m_deadline = now + m_limits.characterWait;
    } else {
        giveOut(out, std::exchange(m_held, QString()), std::exchange(m_heldBytes, 0));
        m_cutByBound = false;
    }
    return out;
}

std::vector<DeliveryAssembler::Delivery> DeliveryAssembler::expire(Time now) {
    if (!holdsAnything() || now < m_deadline)
        return {};
    return finish();
}

std::vector<DeliveryAssembler::Delivery> DeliveryAssembler::finish() {
    std::vector<Delivery> out;
    if (!holdsAnything())
        return out;
    // m_heldBytes already counts the bytes of an unfinished character, so only the text is added
    // here.
    m_held += m_decoder.finish();
    giveOut(out, std::exchange(m_held, QString()), std::exchange(m_heldBytes, 0));
    m_heldForRest = false;
    m_cutByBound = false;
    return out;
}

std::optional<DeliveryAssembler::Time> DeliveryAssembler::deadline() const {
    // m_deadline keeps its old value after the text has gone out, so it counts only while
    // something is held.
    if (!holdsAnything())
        return std::nullopt;
    return m_deadline;
}

// Held text is dropped here, not given out.
void DeliveryAssembler::reset() {
    m_decoder.reset();
    m_held.clear();
    m_heldBytes = 0;
    m_heldForRest = false;
    m_cutByBound = false;
}

void DeliveryAssembler::giveOut(std::vector<Delivery>& out, QString text, qint64 bytes) {
    if (bytes == 0 && text.isEmpty())
        return;
    out.push_back({std::move(text), bytes, m_cutByBound});
}

// SPDX-License-Identifier: GPL-3.0-or-later
// AccessibleOffsets: the int offsets a screen reader counts in, onto the log's 64-bit positions.
#include "platform/logbox/AccessibleOffsets.h"

#include <algorithm>

// Converts between int offsets and log positions by adding or subtracting m_base, the start of a
// window of at most m_span characters. The two follow() methods move that base and the conversions
// only read it, so follow() has to run first when the log or the view changes. The log's size is
// not stored: each call is given the current one.
AccessibleOffsets::AccessibleOffsets(qsizetype span)
    : m_span(std::max<qsizetype>(span, 2)) {
}

void AccessibleOffsets::follow(qsizetype size, qsizetype caret) {
    caret = std::clamp<qsizetype>(caret, 0, size);
    if (size <= m_span) {
        m_base = 0;
        return;
    }
    if (caret >= m_base && caret <= m_base + m_span)
        return;
    // The upper bound leaves half the span free past the log's end: with a span of 100 and 1000
    // characters, a caret at 1000 gives base 950, which holds until the caret passes 1050.
    m_base = std::clamp<qsizetype>(caret - m_span / 2, 0, size - m_span / 2);
}

void AccessibleOffsets::follow(qsizetype size, qsizetype caret, qsizetype shownFrom,
                               qsizetype shownTo) {
    shownFrom = std::clamp<qsizetype>(shownFrom, 0, size);
    shownTo = std::clamp<qsizetype>(shownTo, shownFrom, size);
    if (size <= m_span) {
        m_base = 0;
        return;
    }
    if (shownFrom >= m_base && shownTo <= m_base + m_span)
        return;
    caret = std::clamp<qsizetype>(caret, 0, size);
    qsizetype from = std::min(shownFrom, caret);
    qsizetype to = std::max(shownTo, caret);
    // What shows comes first: a caret too far off to share the span with it is left out.
    if (to - from > m_span) {
        from = shownFrom;
        to = shownTo;
    }
    m_base = std::clamp<qsizetype>(from - (m_span - (to - from)) / 2, 0, size - m_span / 2);
}

int AccessibleOffsets::count(qsizetype size) const {
    return int(std::clamp<qsizetype>(size - m_base, 0, m_span));
}

int AccessibleOffsets::offset(qsizetype position, qsizetype size) const {
    return int(std::clamp<qsizetype>(position - m_base, 0, count(size)));
}

qsizetype AccessibleOffsets::position(int offset, qsizetype size) const {
    return m_base + std::clamp<qsizetype>(offset, 0, count(size));
}

std::pair<qsizetype, qsizetype> AccessibleOffsets::replyRange(int start, int end,
                                                              qsizetype size) const {
    if (start < 0 || end < start)
        return {0, 0};
    const qsizetype from = position(start, size);
    const qsizetype to = std::min(position(end, size), from + maxReplyCharacters);
    return {from, to};
}

std::pair<qsizetype, qsizetype> AccessibleOffsets::pieceAround(qsizetype start, qsizetype end,
                                                               qsizetype position) {
    if (end - start <= maxReplyCharacters)
        return {start, end};
    position = std::clamp(position, start, end);
    qsizetype from = start + (position - start) / maxReplyCharacters * maxReplyCharacters;
    // The end of a unit whose length is an exact multiple would start an empty piece, so it gets
    // the one before: 1048576 to 2097152 for a unit of 2097152 characters from 0.
    if (from == end)
        from -= maxReplyCharacters;
    return {from, std::min(end, from + maxReplyCharacters)};
}

bool AccessibleOffsets::tellable(qsizetype position, qsizetype length, qsizetype size) const {
    return length <= maxReplyCharacters && position >= m_base &&
           position + length <= m_base + count(size);
}

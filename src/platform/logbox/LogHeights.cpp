// SPDX-License-Identifier: GPL-3.0-or-later
// LogHeights: the height of every segment of a LogText, laid out or estimated, and their sums.
#include "platform/logbox/LogHeights.h"

#include <algorithm>
#include <cmath>
#include <numeric>

// Keeps segment heights as two levels of running sums, the tops of blocks and the offsets of
// segments within a block, so that a top is one addition and a position is found by two binary
// searches. New metrics re-estimate whole blocks from their line counts and raise a generation
// number. A block whose number is behind has stale offsets and states until open() rebuilds them
// from the text, so code that needs one segment's offset opens its block first. After the text
// changes, reset() or appended() has to run before further lookups, because open() reads the text
// as it is now.
LogHeights::LogHeights(const LogText& text)
    : m_text(text) {
    reset();
}

// Knowing every line's height exactly would mean laying out the whole log, seconds for a
// million lines; a line that has not shown yet is given the rows it would take at the font's
// average character width, and its segment its true height once it shows.
qint64 LogHeights::rowsOf(qsizetype length) const {
    // An empty line still takes a row. At 80 characters per row, 80 characters take 1 row and 81
    // take 2.
    return std::max<qint64>(1, qint64(std::ceil(double(length) / m_perRow)));
}

// Costs one step for each distinct length, however many lines share it. At 80 per row, three empty
// lines and two of 100 characters make 3 * 1 + 2 * 2 = 7 rows.
qint64 LogHeights::estimate(const Block& block) const {
    qint64 rows = 0;
    for (const auto& [length, lines] : block.lengths)
        rows += lines * rowsOf(length);
    return rows * m_rowHeight;
}

qint64 LogHeights::estimate(qsizetype segment) const {
    qint64 rows = 0;
    m_text.forEachPiece(
        segment, [&](const LogText::Piece& piece) { rows += rowsOf(piece.end - piece.start); });
    return rows * m_rowHeight;
}

// Keeps the lengths sorted and unique, which the binary search needs, and drops a length whose
// count returns to zero.
void LogHeights::count(Block& block, qsizetype length, qint64 change) {
    auto at = std::ranges::lower_bound(block.lengths, length, {}, &LengthCount::first);
    if (at == block.lengths.end() || at->first != length)
        at = block.lengths.insert(at, {length, 0});
    at->second += change;
    if (at->second == 0)
        block.lengths.erase(at);
}

void LogHeights::setMetrics(double charactersPerRow, int rowHeight) {
    // The floor keeps rowsOf() from dividing by zero.
    m_perRow = std::max(charactersPerRow, 1e-9);
    m_rowHeight = std::max(1, rowHeight);
    // This alone makes the offsets and states of every block stale, without touching a segment.
    ++m_generation;
    for (Block& block : m_blocks)
        block.height = estimate(block);
    sumFrom(0);
}

// Leaves no segments, even though a cleared LogText has one: they come back with appended(0). The
// single zero top lets total() answer 0 meanwhile.
void LogHeights::reset() {
    m_blocks.clear();
    m_blockTops.assign(1, 0);
    m_offsets.clear();
    m_states.clear();
    m_lastLengths.clear();
}

// The last block may be part full: with 300 segments, block 1 ends at 300, not 512.
qsizetype LogHeights::blockEnd(qsizetype block) const {
    return std::min((block + 1) * blockSegments, segments());
}

void LogHeights::open(qsizetype b) const {
    Block& block = m_blocks[std::size_t(b)];
    if (block.openedAt == m_generation)
        return;
    qint64 offset = 0;
    for (qsizetype k = b * blockSegments; k < blockEnd(b); ++k) {
        m_offsets[std::size_t(k)] = quint32(offset);
        m_states[std::size_t(k)] = State::Estimated;
        offset += estimate(k);
    }
    block.openedAt = m_generation;
    block.inState = {};
    block.inState[std::size_t(State::Estimated)] = quint16(blockEnd(b) - b * blockSegments);
    // The same sum as its count of lengths made, unless the text and the count disagree.
    if (offset != block.height) {
        // The last segment's height is read as the block's height less its offset, so the block
        // must hold the sum just made, and the tops after it must follow.
        block.height = offset;
        for (auto k = std::size_t(b); k < m_blocks.size(); ++k)
            m_blockTops[k + 1] = m_blockTops[k] + m_blocks[k].height;
    }
}

// Relies on the top of block b being right already. Heights of 100 and 40 give tops 0, 100 and
// 140.
void LogHeights::sumFrom(qsizetype b) {
    m_blockTops.resize(m_blocks.size() + 1);
    for (auto k = std::size_t(std::max<qsizetype>(b, 0)); k < m_blocks.size(); ++k)
        m_blockTops[k + 1] = m_blockTops[k] + m_blocks[k].height;
}

// Takes what LogText::append() returned: the index of the segment that was last before the text
// went in.
void LogHeights::appended(qsizetype firstChanged) {
    const qsizetype count = m_text.segmentCount();
    const qsizetype firstBlock = firstChanged / blockSegments;
    // What the changed segment's lines were counted as: the same lines are mostly there still,
    // and only those that differ are counted again.
    m_counted.clear();
    if (firstChanged < segments()) {
        // Comes before the resize below, while blockEnd() still stops at the old segments. The
        // kept offset and the states taken back next must be of the current metrics.
        open(firstBlock);
        m_counted.swap(m_lastLengths);
        for (qsizetype k = firstChanged; k < segments(); ++k)
            --m_blocks[std::size_t(k / blockSegments)]
                  .inState[std::size_t(m_states[std::size_t(k)])];
    }
    m_offsets.resize(std::size_t(count));
    m_states.resize(std::size_t(count));
    // New blocks count as open from the start, since the loop below fills in the offset and state
    // of each of their segments.
    while (qsizetype(m_blocks.size()) * blockSegments < count) {
        m_blocks.emplace_back();
        m_blocks.back().openedAt = m_generation;
    }
    for (qsizetype k = firstChanged; k < count; ++k) {
        Block& block = m_blocks[std::size_t(k / blockSegments)];
        // The changed segment keeps its top; each after it starts where the one before ends.
        if (k % blockSegments == 0)
            m_offsets[std::size_t(k)] = 0;
        else if (k > firstChanged)
            m_offsets[std::size_t(k)] = quint32(block.height);
        const qint64 offset = m_offsets[std::size_t(k)];
        m_lastLengths.clear();
        qint64 rows = 0;
        std::size_t line = 0;
        m_text.forEachPiece(k, [&](const LogText::Piece& piece) {
            const qsizetype length = piece.end - piece.start;
            // Lines are compared by position. If the segment held lengths 5 and 8 and the second
            // line grew to 12, the 5 is left alone, one 8 is taken back and one 12 is added.
            if (line >= m_counted.size() || m_counted[line] != length) {
                if (line < m_counted.size())
                    this->count(block, m_counted[line], -1);
                this->count(block, length, 1);
            }
            ++line;
            m_lastLengths.push_back(length);
            rows += rowsOf(length);
        });
        // Lines that a cut moved on to the next segment are taken back here, and counted again in
        // the block they land in.
        for (; line < m_counted.size(); ++line)
            this->count(block, m_counted[line], -1);
        // Only the first changed segment had been counted before; those after it must find nothing
        // to compare with.
        m_counted.clear();
        m_states[std::size_t(k)] = State::Estimated;
        ++block.inState[std::size_t(State::Estimated)];
        // The block's height serves as the running end from which the next segment's offset is
        // taken.
        block.height = offset + heightOf(rows);
    }
    sumFrom(firstBlock);
}

qint64 LogHeights::top(qsizetype segment) const {
    // The top of the segment after the last is the whole height.
    if (segment >= segments())
        return total();
    const qsizetype b = segment / blockSegments;
    open(b);
    return m_blockTops[std::size_t(b)] + m_offsets[std::size_t(segment)];
}

qint64 LogHeights::height(qsizetype segment) const {
    const qsizetype b = segment / blockSegments;
    open(b);
    const qint64 next = segment + 1 < blockEnd(b) ? qint64(m_offsets[std::size_t(segment) + 1])
                                                  : m_blocks[std::size_t(b)].height;
    return next - m_offsets[std::size_t(segment)];
}

LogHeights::State LogHeights::state(qsizetype segment) const {
    open(segment / blockSegments);
    return m_states[std::size_t(segment)];
}

// Opens no block, so a search over a long log does not lay out estimates for it.
qsizetype LogHeights::firstBelow(qsizetype from, qsizetype to, State known) const {
    to = std::min(to, segments());
    for (qsizetype k = std::max<qsizetype>(from, 0); k < to;) {
        const qsizetype b = k / blockSegments;
        // Every segment of a block not opened since the metrics changed is an estimate.
        if (m_blocks[std::size_t(b)].openedAt != m_generation) {
            if (known > State::Estimated)
                return k;
            k = blockEnd(b);
            continue;
        }
        const auto& inState = m_blocks[std::size_t(b)].inState;
        // Sums the counts of the states before known, so it rests on the order of the enum. With
        // counts 3, 0, 2 and 251, 3 segments are below Provisional and 5 below Exact.
        const int below = std::accumulate(inState.begin(), inState.begin() + qsizetype(known), 0);
        if (below == 0) {
            k = blockEnd(b);
            continue;
        }
        // The segments counted may lie before k or past the range, so this can end without a find
        // and the outer loop goes on.
        for (const qsizetype end = std::min(blockEnd(b), to); k < end; ++k) {
            if (m_states[std::size_t(k)] < known)
                return k;
        }
    }
    return to;
}

// The segment's block must be open already, or the counts adjusted here are stale ones.
void LogHeights::setState(qsizetype segment, State state) {
    State& was = m_states[std::size_t(segment)];
    auto& inState = m_blocks[std::size_t(segment / blockSegments)].inState;
    --inState[std::size_t(was)];
    ++inState[std::size_t(state)];
    was = state;
}

void LogHeights::mark(qsizetype segment, State state) {
    open(segment / blockSegments);
    setState(segment, state);
}

void LogHeights::set(qsizetype segment, qint64 height, State state) {
    const qsizetype b = segment / blockSegments;
    // height() also opens the block, which setState() and the offsets below depend on. Going from
    // 20 to 60 pixels gives a change of 40, added to each later offset in the block.
    const qint64 change = std::min(height, maxSegmentHeight) - this->height(segment);
    setState(segment, state);
    if (change == 0)
        return;
    for (qsizetype later = segment + 1; later < blockEnd(b); ++later)
        m_offsets[std::size_t(later)] = quint32(m_offsets[std::size_t(later)] + change);
    m_blocks[std::size_t(b)].height += change;
    sumFrom(b);
}

qsizetype LogHeights::segmentAt(qint64 y) const {
    if (m_offsets.empty())
        return 0;
    // The final entry is the whole height, not a block's top, so it is left out. A y above the
    // first top or past the end is clamped to the first or last block.
    const auto after = std::upper_bound(m_blockTops.begin(), m_blockTops.end() - 1, y);
    const qsizetype b = std::clamp<qsizetype>(qsizetype(after - m_blockTops.begin()) - 1, 0,
                                              qsizetype(m_blocks.size()) - 1);
    open(b);
    const auto first = m_offsets.begin() + b * blockSegments;
    // With tops 0 and 5120 and segments of 20 pixels, y = 5200 is 80 into block 1; the first
    // offset above 80 is the sixth, so the answer is 256 + 4 = 260.
    const auto in =
        std::upper_bound(first, m_offsets.begin() + blockEnd(b), y - m_blockTops[std::size_t(b)],
                         [](qint64 at, quint32 offset) { return at < qint64(offset); });
    return b * blockSegments + std::max<qsizetype>(0, (in - first) - 1);
}

qint64 LogHeights::heldBytes() const {
    // Capacities are counted rather than sizes, since room not yet used is held too.
    std::size_t bytes =
        m_blocks.capacity() * sizeof(Block) + m_blockTops.capacity() * sizeof(qint64) +
        m_offsets.capacity() * sizeof(quint32) + m_states.capacity() * sizeof(State) +
        m_lastLengths.capacity() * sizeof(qsizetype) + m_counted.capacity() * sizeof(qsizetype);
    for (const Block& block : m_blocks)
        bytes += block.lengths.capacity() * sizeof(LengthCount);
    return qint64(bytes);
}

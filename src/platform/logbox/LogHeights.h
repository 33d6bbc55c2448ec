// SPDX-License-Identifier: GPL-3.0-or-later
// LogHeights: the height of every segment of a LogText, laid out or estimated, and their sums.
#pragma once

#include "platform/logbox/LogText.h"

#include <QtGlobal>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

// How tall each segment of a log is and where it starts, in pixels. A segment that has not
// been laid out is given the rows its lines would take at a number of characters per row; one
// that has is given its layout's height.
//
// A new width or font makes every height an estimate again, and that must cost the same at any
// length: the segments are kept in blocks, and each block keeps how many of its lines have
// each length. A block's height at a new width comes from that count alone, the same sum its
// segments' estimates would make; the heights of the segments in it are worked out only when a
// block is opened, for the segments that show or are asked about. Setting one height moves
// the tops in its block and the blocks after it, not every segment after it.
//
// Every segment's height rests on what is known of it, in this order:
//   Estimated    its lines' lengths at the metrics' characters per row; every height at first,
//                again at new metrics, and the last segment's when text is added;
//   FromRows     of a segment inside a long line, the rows found so far of that line;
//   Provisional  a layout that may still change, or all of its long line's rows: it is laid
//                out again when it shows;
//   Exact        its layout's, final until the metrics change.
class LogHeights final {
    Q_DISABLE_COPY_MOVE(LogHeights)

public:
    static constexpr qsizetype blockSegments = 256;
    // So that a segment's top within its block fits in 32 bits; a segment is this tall only
    // with every character on a row of its own in a font thousands of pixels high.
    static constexpr qint64 maxSegmentHeight = (qint64(1) << 32) / blockSegments - 1;

    enum class State : quint8 { Estimated, FromRows, Provisional, Exact };

    explicit LogHeights(const LogText& text);

    // Every height becomes an estimate at these metrics.
    void setMetrics(double charactersPerRow, int rowHeight);
    // After the text was replaced.
    void reset();
    // After text was added; the segments before firstChanged are as they were.
    void appended(qsizetype firstChanged);

    // The lookups change nothing that can be seen: the first that asks about a block works out
    // the tops of its segments, which are its estimates then.
    qint64 total() const { return m_blockTops.back(); }
    qsizetype segmentCount() const { return segments(); }
    qint64 top(qsizetype segment) const;
    qint64 height(qsizetype segment) const;
    State state(qsizetype segment) const;
    // The segment that holds the row y, clamped to the segments there are.
    qsizetype segmentAt(qint64 y) const;
    // The first segment in [from, to) whose height rests on less than known, or to if none
    // does; blocks that hold none are passed over whole.
    qsizetype firstBelow(qsizetype from, qsizetype to, State known) const;

    // Sets a segment's height, held at maxSegmentHeight, and what it rests on.
    void set(qsizetype segment, qint64 height, State state);
    // What a segment's height rests on changes; the height stays.
    void mark(qsizetype segment, State state);
    // The memory these heights hold, for the log's memory budget.
    qint64 heldBytes() const;

private:
    // Lines of one length, and how many of them a block holds.
    using LengthCount = std::pair<qsizetype, qint64>;
    struct Block {
        std::vector<LengthCount> lengths;
        qint64 height = 0;
        // The metrics' generation at which the heights of the segments in it were worked out,
        // and from then how many of them are in each state.
        int openedAt = -1;
        std::array<quint16, 4> inState{};
    };

    qint64 rowsOf(qsizetype length) const;
    qint64 estimate(const Block& block) const;
    qint64 estimate(qsizetype segment) const;
    qint64 heightOf(qint64 rows) const { return std::min(rows * m_rowHeight, maxSegmentHeight); }
    void count(Block& block, qsizetype length, qint64 change);
    void open(qsizetype block) const;
    void setState(qsizetype segment, State state);
    // The tops of the blocks from this one on, from the heights of those before.
    void sumFrom(qsizetype block);
    qsizetype blockEnd(qsizetype block) const;
    qsizetype segments() const { return qsizetype(m_offsets.size()); }

    const LogText& m_text;
    double m_perRow = 1;
    int m_rowHeight = 1;
    int m_generation = 0;
    // Opening a block changes no height, so the lookups that open one are const.
    mutable std::vector<Block> m_blocks;
    // The top of every block, and the whole height last.
    mutable std::vector<qint64> m_blockTops{0};
    // For every segment: its top within its block and what its height rests on, both valid
    // while its block is open. A segment's height is what lies between its top and the next.
    mutable std::vector<quint32> m_offsets;
    mutable std::vector<State> m_states;
    // The lengths of the last segment's lines: it is the only one that text added can change,
    // and what it counted before must be taken back.
    std::vector<qsizetype> m_lastLengths;
    std::vector<qsizetype> m_counted;
};

// SPDX-License-Identifier: GPL-3.0-or-later
// The log's text, as it was added, cut into segments.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

// The text of a log that only grows, kept exactly as it was added, and cut into segments that
// are laid out one at a time. A segment holds whole lines, at most maxSegmentLines of them and
// about maxSegmentCharacters characters; a line longer than that is cut into several segments,
// at a space where there is one in its second half. CR LF, a lone CR and a lone LF each end a
// line.
//
// What it costs beside the text is one start offset per segment, of up to 64 lines. The text
// itself is kept in blocks, one byte a character where every character of a stretch fits in
// one (Latin-1, most chat), two where one does not: a log only ever gains text, and in a flood
// the pages of new memory are slower to fill than to copy.
class LogText {
public:
    // Only whole segments are laid out, and wrapping a run at word boundaries costs more than
    // its length: a segment must be laid out well within a frame. Smaller segments would gain
    // little for many more offsets.
    static constexpr qsizetype maxSegmentCharacters = 1024;
    // Bounds the work of going through the lines of one segment when only one of them is new.
    static constexpr int maxSegmentLines = 64;

    // A stretch of the text that is shown on rows of its own, without its line break.
    struct Piece {
        qsizetype start = 0;
        qsizetype end = 0;
        friend bool operator==(const Piece&, const Piece&) = default;
    };

    LogText();
    ~LogText();
    LogText(const LogText&) = delete;
    LogText& operator=(const LogText&) = delete;

    // The line break that ends every line as the log's lines are written; CR LF, a lone CR
    // and a lone LF each end a line.
    static constexpr QStringView lineBreak = u"\r\n";
    static constexpr bool isBreak(QChar c) { return c == u'\r' || c == u'\n'; }

    // The memory the text holds now: its blocks with the room they have left, and what it
    // keeps for each segment.
    qint64 heldBytes() const;
    // The most that appending these parts would add to it: the characters in the width they
    // go in, the blocks opened for them, and their segments, counting a bookkeeping that must
    // grow at its full new size.
    qint64 appendedBytes(std::initializer_list<QStringView> parts) const;

    // The whole text, put together; mid() gives a part of it for less.
    QString text() const { return mid(0, m_size); }
    QString mid(qsizetype from, qsizetype length) const;
    QChar at(qsizetype position) const {
        const Block& block = m_blocks[std::size_t(blockAt(position))];
        const qsizetype offset = position - block.start;
        return block.wide ? block.text[offset] : QLatin1Char(block.narrow[offset]);
    }
    qsizetype size() const { return m_size; }
    void clear();
    // Returns the first segment whose content changed; the ones before it are as they were.
    // The parts follow each other as if they were one text: a line, its line break and the
    // speaker's name go in without first being joined into a string of their own. All of it
    // goes in or, where memory runs out on the way (std::bad_alloc), none of it.
    qsizetype append(std::initializer_list<QStringView> parts);
    qsizetype append(QStringView added) { return append({added}); }

    // For the tests: how many of an append's allocations succeed before the next fails as one
    // that finds no memory does, by throwing std::bad_alloc; negative, none fails.
    static inline int allocationsBeforeFailure = -1;

    qsizetype segmentCount() const { return qsizetype(m_starts.size()); }
    qsizetype segmentStart(qsizetype segment) const { return m_starts[std::size_t(segment)]; }
    qsizetype segmentEnd(qsizetype segment) const;
    // The segment that holds the character at position, or that a caret there stands in.
    qsizetype segmentAt(qsizetype position) const;
    std::vector<Piece> pieces(qsizetype segment) const;
    // The same pieces, handed one by one to visit, for the callers that only go through them.
    template <typename Visit> void forEachPiece(qsizetype segment, Visit visit) const;

    // Where the line holding position starts, and where it ends before its line break.
    qsizetype lineStart(qsizetype position) const;
    qsizetype lineEnd(qsizetype position) const;
    // A position between the CR and the LF of a pair belongs to the start of the next line.
    qsizetype caretPosition(qsizetype position) const;
    // Whether a line break starts at position; where the one that starts there ends, and
    // where the one that ends at position starts (a lone character's, or a pair's).
    bool breaksAt(qsizetype position) const {
        return position >= 0 && position < m_size && isBreak(at(position));
    }
    qsizetype breakEnd(qsizetype start) const {
        return start + (at(start) == u'\r' && start + 1 < m_size && at(start + 1) == u'\n') + 1;
    }
    qsizetype breakStart(qsizetype end) const {
        return end - 1 - (end >= 2 && at(end - 1) == u'\n' && at(end - 2) == u'\r');
    }

private:
    // A stretch of the text, kept narrow (Latin-1) or wide (UTF-16).
    struct Block {
        qsizetype start = 0;
        bool wide = false;
        QByteArray narrow;
        QString text;
        // Whether all its pages are in memory already, made so before it was opened.
        bool present = false;
        qsizetype size() const { return wide ? text.size() : narrow.size(); }
    };
    // Blocks given their memory ahead, away from the thread that appends; see LogText.cpp.
    class Ready;

    // What an append changes, as it was before it.
    struct Mark {
        std::size_t blocks = 0;
        qsizetype lastBlockSize = 0;
        qsizetype size = 0;
        std::size_t segments = 0;
        std::int64_t lastStart = 0;
        bool lastBroken = false;
        qsizetype lineStart = 0;
        int endedLines = 0;
        qsizetype latinTail = 0;
        qsizetype wideSize = 0;
    };
    Mark mark() const;
    void rollBack(const Mark& mark) noexcept;
    void appendUnguarded(std::initializer_list<QStringView> parts);
    void store(QStringView part);
    Block& blockFor(bool wide);
    static void giveBackRoom(Block& block) noexcept;
    // Most of what is asked is near the end: the last lines, what was just added. Or in the
    // block asked about last: going through an append of a megabyte, which spans sixteen
    // blocks, looked for each of its line breaks among all the log's blocks.
    qsizetype blockAt(qsizetype position) const {
        if (position >= m_blocks.back().start)
            return qsizetype(m_blocks.size()) - 1;
        if (m_lastBlock < m_blocks.size()) {
            const Block& last = m_blocks[m_lastBlock];
            if (position >= last.start && position < last.start + last.size())
                return qsizetype(m_lastBlock);
        }
        return searchBlock(position);
    }
    qsizetype searchBlock(qsizetype position) const;
    // Calls visit(start, view) for every stretch of [from, to) held in one block, in order;
    // view is a QLatin1StringView or a QStringView.
    template <typename Visit> void forEachRun(qsizetype from, qsizetype to, Visit visit) const;
    qsizetype nextBreak(qsizetype from, qsizetype end) const;
    // The last space in [from, to), or -1.
    qsizetype lastSpace(qsizetype from, qsizetype to) const;

public:
    // A stretch of the text as it stood when it was taken, which later appends and clearing
    // leave as it was. It shares the blocks that hold it rather than copying them: a copy of
    // ten million lines is a few thousand of them.
    class Part {
    public:
        qsizetype size() const { return m_to - m_from; }
        // The most line breaks it can hold, a CR LF pair counting as one, from the segments
        // it spans: a segment ends after at most maxSegmentLines lines.
        qsizetype mostBreaks() const { return m_mostBreaks; }
        // Calls visit(view) for every stretch held in one block, in order; view is a
        // QLatin1StringView or a QStringView.
        template <typename Visit> void forEachRun(Visit visit) const;

    private:
        friend class LogText;
        std::vector<Block> m_blocks;
        qsizetype m_from = 0;
        qsizetype m_to = 0;
        qsizetype m_mostBreaks = 0;
    };
    Part part(qsizetype from, qsizetype length) const;

private:
    std::vector<Block> m_blocks;
    // The block that blockAt() last had to look for; past the end when there is none.
    mutable std::size_t m_lastBlock = 0;
    qsizetype m_size = 0;
    std::vector<std::int64_t> m_starts;
    // Whether each segment holds a line break: most of a long run's segments do not, and are
    // one piece without being looked through.
    std::vector<bool> m_broken;
    // Where the line being added to began, and how many lines the last segment has ended.
    qsizetype m_lineStart = 0;
    int m_endedLines = 0;
    // How many characters at the end of the text fit in Latin-1, since the last that does not.
    qsizetype m_latinTail = 0;
    // How many of the characters are held in wide blocks.
    qsizetype m_wideSize = 0;
    // The blocks made ready for the next appends, where the system has a use for them.
    std::unique_ptr<Ready> m_ready;
};

template <typename Visit> void LogText::Part::forEachRun(Visit visit) const {
    for (const Block& block : m_blocks) {
        const qsizetype from = std::max(m_from, block.start) - block.start;
        const qsizetype to = std::min(m_to, block.start + block.size()) - block.start;
        if (block.wide)
            visit(QStringView(block.text).sliced(from, to - from));
        else
            visit(QLatin1StringView(block.narrow.constData() + from, to - from));
    }
}

template <typename Visit> void LogText::forEachPiece(qsizetype segment, Visit visit) const {
    const qsizetype end = segmentEnd(segment);
    qsizetype start = segmentStart(segment);
    if (!m_broken[std::size_t(segment)]) {
        if (start < end || segment + 1 == segmentCount())
            visit(Piece{start, end});
        return;
    }
    for (qsizetype i = nextBreak(start, end); i < end; i = nextBreak(start, end)) {
        visit(Piece{start, i});
        start = breakEnd(i);
    }
    // What follows the last line break is a line of this segment unless the next segment
    // starts there.
    if (start < end || segment + 1 == segmentCount())
        visit(Piece{start, end});
}

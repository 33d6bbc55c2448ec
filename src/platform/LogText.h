// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// The text of a log that only grows, kept exactly as it was added, and cut into segments that
// are laid out one at a time. A segment holds whole lines, at most maxSegmentLines of them and
// about maxSegmentCharacters characters; a line longer than that is cut into several segments,
// at a space where there is one in its second half. CR LF, a lone CR and a lone LF each end a
// line.
//
// What it costs beside the text is one start offset per segment: a million lines of chat take
// about 59 000 of them, and 3 MB of CR LF (1.5 million line breaks) about 23 000.
class LogText {
public:
    // Only whole segments are laid out, and wrapping a run at word boundaries costs more than
    // its length: a 1 MiB run without a space was shown in 3.8 ms with segments of 1 024
    // characters, 49 ms with 16 384 and 611 ms with 65 536. Smaller segments gained little
    // (2.9 ms at 256) for four times as many offsets.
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

    const QString& text() const { return m_text; }
    qsizetype size() const { return m_text.size(); }
    void clear();
    // Returns the first segment whose content changed; the ones before it are as they were.
    // The second part, when there is one, follows the first as if they were one text: a line
    // and its line break go in without first being joined into a string of their own.
    qsizetype append(QStringView added, QStringView more = {});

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

private:
    bool isBreak(qsizetype position) const;
    qsizetype nextBreak(qsizetype from, qsizetype end) const;

    qsizetype afterBreak(qsizetype at) const {
        return at + (m_text[at] == u'\r' && at + 1 < m_text.size() && m_text[at + 1] == u'\n') + 1;
    }

    QString m_text;
    std::vector<std::int64_t> m_starts;
    // Where the line being added to began, and how many lines the last segment has ended.
    qsizetype m_lineStart = 0;
    int m_endedLines = 0;
};

template <typename Visit> void LogText::forEachPiece(qsizetype segment, Visit visit) const {
    const qsizetype end = segmentEnd(segment);
    qsizetype start = segmentStart(segment);
    for (qsizetype i = nextBreak(start, end); i < end; i = nextBreak(start, end)) {
        visit(Piece{start, i});
        start = afterBreak(i);
    }
    // What follows the last line break is a line of this segment unless the next segment
    // starts there.
    if (start < end || segment + 1 == segmentCount())
        visit(Piece{start, end});
}

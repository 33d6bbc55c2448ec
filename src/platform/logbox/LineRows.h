// SPDX-License-Identifier: GPL-3.0-or-later
// LineRows: where the rows of one long line start, as one layout of the whole line breaks it.
#pragma once

#include "platform/logbox/LogText.h"

#include <QFont>
#include <QTextOption>

#include <algorithm>
#include <vector>

// A line longer than a segment is kept in several, but shows as one paragraph would: rows
// full up to the line's last, broken where Unicode allows a line break or, in a run without
// one, between grapheme clusters. A megabyte cannot be laid out at once within a frame, so the
// rows are found in windows of the text, each starting where a row starts: with greedy line
// breaking a row's extent depends only on where it starts and on the text after it, so the
// complete rows of a window but its last, which might have gone on, are the line's own, and the
// next window starts at that last row.
//
// A window that holds less than two rows is made larger, up to longestRow() characters. A
// row that is longer still (one grapheme cluster of a thousand marks, or characters that take
// no room) is cut there, after the last grapheme cluster that starts in it or, inside one
// cluster, between two characters, and the next row starts after the cut. A row of text that
// shows anything takes a pixel of its width for each of its characters at the least, so
// only such rows are cut; and what the log lays out and draws for a viewport full of them is
// bounded by the viewport's size, whatever the text.
//
// The rows are found from the line's start up to where they are asked for, never further; what
// lies beyond is not known yet.
class LineRows final {
    Q_DISABLE_COPY_MOVE(LineRows)

public:
    // Characters laid out in one window at first. Longer windows cost more than their length,
    // shorter ones pay the layout's setup too often.
    static constexpr qsizetype windowCharacters = 1024;
    // The longest a row can be: as many characters as it has pixels, within these bounds.
    static constexpr qsizetype minRowCharacters = 256;
    static constexpr qsizetype maxRowCharacters = 4096;
    static qsizetype longestRow(int width) {
        return std::clamp<qsizetype>(width, minRowCharacters, maxRowCharacters);
    }

    // The rows of [line.start, line.end) of text, shown in font at width pixels.
    LineRows(const LogText& text, LogText::Piece line, const QFont& font, int width);

    LogText::Piece line() const { return m_line; }
    // The line's base direction, from its first strong character, left to right if none.
    Qt::LayoutDirection direction() const { return m_direction; }
    static Qt::LayoutDirection baseDirection(const LogText& text, LogText::Piece line);
    // The options every layout of a part of this line is made with.
    QTextOption textOption() const;

    // Every row that starts before known() is known, with its end, and a row starts there.
    qsizetype known() const { return m_frontier; }
    bool complete() const { return m_complete; }
    // Finds rows until every row starting before until is known; false if that needs more
    // than budget characters laid out, and then none are.
    bool reach(qsizetype until, qsizetype budget);
    // Finds rows for about budget characters more, and returns how many it laid out.
    qsizetype advance(qsizetype budget);
    // The line grew: its last row is not known to end where the line did.
    void lineExtended(qsizetype end);

    // The rows that start in [from, to), all known: where the first starts, where the last
    // ends, and their height.
    struct Span {
        qsizetype start = 0;
        qsizetype end = 0;
        int rows = 0;
        qreal height = 0;
    };
    Span rowsIn(qsizetype from, qsizetype to) const;
    // The first known row start at or after position, or known() if none is before it.
    qsizetype rowStartFrom(qsizetype position) const;
    // Where known rows in (from, to) start after a row that was cut, in order.
    std::vector<qsizetype> cutsIn(qsizetype from, qsizetype to) const;
    // Characters per row and pixels per row in the rows known so far, 0 before any are.
    double charactersPerRow() const;
    qreal rowHeight() const;

private:
    void layOutWindow();

    const LogText& m_text;
    LogText::Piece m_line;
    QFont m_font;
    int m_width = 1;
    Qt::LayoutDirection m_direction = Qt::LeftToRight;
    // The start of every known row, and the top of every row with the bottom of the last.
    std::vector<qsizetype> m_starts;
    std::vector<qreal> m_tops{0};
    // Where every row that follows a cut starts.
    std::vector<qsizetype> m_cuts;
    qsizetype m_frontier = 0;
    bool m_complete = false;
};

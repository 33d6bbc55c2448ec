// SPDX-License-Identifier: GPL-3.0-or-later
// LineRows: where the rows of one long line start, as one layout of the whole line breaks it.
#pragma once

#include "platform/logbox/LogText.h"

#include <QFont>
#include <QRawFont>
#include <QTextOption>

#include <algorithm>
#include <array>
#include <cstdint>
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
// row that is longer still (characters that take no room) is cut there, after the last
// grapheme cluster that starts in it, and the next row starts after the cut. A row of text
// that shows anything takes a pixel of its width for each of its characters at the least, so
// only such rows are cut; and a window of one row that takes less than that is cut the same
// way at its own end, without growing. A window that lies inside one grapheme cluster (a letter
// with a thousand marks, a run of leading jamo) is not made larger: the cluster is cut at the
// window's end, between two characters, and goes on on the next row. What the log lays out
// and draws for a viewport full of either is bounded by the viewport's size, whatever the text.
//
// What a window and a catch-up cost is counted in characters of the font's own: a character
// the font lacks is looked for among the other fonts at every layout, several times as slow,
// and a window of them must not take several times as long as a window of letters. The same
// text at the same width always gives the same windows, and so the same rows.
//
// The rows are found from the line's start up to where they are asked for, never further; what
// lies beyond is not known yet.
class LineRows final {
    Q_DISABLE_COPY_MOVE(LineRows)

public:
    // What one window lays out at first, in characters of the font's own. Longer windows
    // cost more than their length, shorter ones pay the layout's setup too often.
    static constexpr qsizetype windowCharacters = 1024;
    // The longest a row can be: as many characters as it has pixels, within these bounds.
    static constexpr qsizetype minRowCharacters = 256;
    static constexpr qsizetype maxRowCharacters = 4096;
    static qsizetype longestRow(int width) {
        return std::clamp<qsizetype>(width, minRowCharacters, maxRowCharacters);
    }
    // What laying out a character costs: one the font has costs 1, one it lacks fallbackCost,
    // about as much slower as the fallback makes it.
    static constexpr int fallbackCost = 4;
    // And a mark or control of direction, which starts a run of its own, directionCost.
    static constexpr int directionCost = 16;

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
    // than budget laid out, counted as characters cost, and then none are.
    bool reach(qsizetype until, qsizetype budget);
    // Finds rows for about budget more, counted as characters cost, and returns how many
    // characters it laid out.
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
    // The cost of laying out the character at i of text, and the characters it takes.
    int cost(QStringView text, qsizetype i, qsizetype* length) const;
    // Where a window from the start of text ends that holds at most characters of it and
    // costs at most cost, never between the halves of a surrogate pair; what it costs.
    qsizetype extent(QStringView text, qsizetype characters, qsizetype cost,
                     qsizetype* spent = nullptr) const;
    // Lays out one window and returns the cost of the text its rows moved past.
    qsizetype layOutWindow();

    const LogText& m_text;
    LogText::Piece m_line;
    QFont m_font;
    int m_width = 1;
    Qt::LayoutDirection m_direction = Qt::LeftToRight;
    // The font's own characters: asking costs tens of nanoseconds, a few a character when a
    // window is looked at, so each answer is kept for the code points that share its slot.
    QRawFont m_ownFont;
    mutable std::array<char32_t, 256> m_costKeys;
    mutable std::array<std::uint8_t, 256> m_costs{};
    // The start of every known row, and the top of every row with the bottom of the last.
    std::vector<qsizetype> m_starts;
    std::vector<qreal> m_tops{0};
    // Where every row that follows a cut starts.
    std::vector<qsizetype> m_cuts;
    qsizetype m_frontier = 0;
    bool m_complete = false;
};

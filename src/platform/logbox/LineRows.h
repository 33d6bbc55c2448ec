// SPDX-License-Identifier: GPL-3.0-or-later
// LineRows: where the rows of one long line start, as one layout of the whole line breaks it.
#pragma once

#include "platform/logbox/LogText.h"

#include <QFont>
#include <QTextOption>

#include <vector>

// A line longer than a segment is kept in several, but shows as one paragraph would: rows
// full up to the line's last, broken where Unicode allows a line break or, in a run without
// one, between grapheme clusters. Laying out a megabyte at once takes about half a second, so
// the rows are found in windows of the text, each starting where a row starts: with greedy line
// breaking a row's extent depends only on where it starts and on the text after it, so the
// complete rows of a window but its last, which might have gone on, are the line's own, and the
// next window starts at that last row.
//
// The rows are found from the line's start up to where they are asked for, never further; what
// lies beyond is not known yet.
class LineRows final {
    Q_DISABLE_COPY_MOVE(LineRows)

public:
    // Characters laid out in one window; more if a grapheme cluster is longer. Windows of 1 024
    // characters of one letter took 0.38 ms each at 489 pixels; longer ones cost more than
    // their length (4 096 took 4.6 ms), shorter ones pay the layout's setup too often.
    static constexpr qsizetype windowCharacters = 1024;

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
    qsizetype m_frontier = 0;
    bool m_complete = false;
};

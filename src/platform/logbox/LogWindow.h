// SPDX-License-Identifier: GPL-3.0-or-later
// LogWindow: the window onto a LogText, with its heights, scroll position, caret and selection.
#pragma once

#include "platform/logbox/LayoutCache.h"
#include "platform/logbox/LogHeights.h"
#include "platform/logbox/LogText.h"

#include <QDeadlineTimer>
#include <QFont>
#include <QRect>
#include <QSize>

#include <algorithm>
#include <limits>
#include <list>
#include <memory>
#include <utility>
#include <vector>

class LineRows;
class QElapsedTimer;
class QTextLayout;
class QTextOption;

// What of a log shows in a viewport of a given size and font, and where: the height of every
// segment (laid out at the viewport's width where it has shown, estimated from its length
// where it has not), the scroll position, the caret and the selection, and the mapping from
// positions in the text to points in the viewport and back. It needs no widget; the log box
// paints what it says shows and turns keys and the mouse into calls on it.
//
// Only whole segments are laid out, into a cache of the pieces laid out last; while the
// window follows the end, adding a line lays out only that line. A line longer than a segment
// shows as one paragraph would (LineRows): each segment draws the rows that start in it. Where
// finding those rows would mean laying out more than maxCatchUp characters first, the segment
// shows provisionally, cut at its own end, until layOutAhead() has caught up.
class LogWindow final {
    Q_DISABLE_COPY_MOVE(LogWindow)

public:
    // Characters of a long line's rows found at once before it shows: the end of a long line
    // must show in not many times what a short line takes.
    static constexpr qsizetype maxCatchUp = 4096;
    // Between the viewport's edges and the text, on every side.
    static constexpr int margin = 4;

    explicit LogWindow(const LogText& text);
    ~LogWindow();

    const LogText& text() const { return m_text; }

    // The viewport it shows in, and the font the text is shown in.
    QSize size() const { return m_size; }
    void setSize(QSize size) {
        m_settled = m_settled && size == m_size;
        m_size = size;
    }
    const QFont& font() const { return m_font; }
    // Every height is estimated again for the new font.
    void setFont(const QFont& font);
    int rowHeight() const { return m_rowHeight; }

    // After the text was emptied or replaced: nothing is laid out, the caret is at the start
    // and the window at the top.
    void textReset();
    // After text was added; the segments before firstChanged are as they were.
    void textAppended(qsizetype firstChanged);
    // After the width changed: every height is estimated again at the new width, and the
    // segment that was at the top stays there unless the window follows the end.
    void rewrap();

    qint64 contentHeight() const { return m_heights.total(); }
    // The memory the window keeps for the text's segments, which grows with the text.
    qint64 heldBytes() const { return m_heights.heldBytes(); }
    // The scroll position: how far the top of the viewport is below the top of the text,
    // margins included, from 0 to maximum().
    qint64 top() const { return m_top; }
    qint64 maximum() const;
    // While it follows the end, the last line stays in view as lines are added.
    bool following() const { return m_following; }
    // The positions of the text from the start of the first segment that shows to the end of
    // the last.
    std::pair<qsizetype, qsizetype> shownRange() const;
    // Scrolls to y, clamped; reaching the end makes the window follow it.
    void scrollTo(qint64 y);
    void followEnd() {
        m_settled = m_settled && m_following;
        m_following = true;
    }
    // Lays out what shows at the scroll position (or at the end, while following) and moves
    // the scroll position where heights changed; true if anything already shown moved.
    bool settle();
    // Whether nothing changed since it last settled: no text, size, font, scroll position or
    // height.
    bool settled() const { return m_settled; }

    // The selection runs from the anchor to the caret; positions count characters of the text.
    qsizetype anchor() const { return m_anchor; }
    qsizetype caret() const { return m_caret; }
    qsizetype selectionStart() const { return std::min(m_anchor, m_caret); }
    qsizetype selectionEnd() const { return std::max(m_anchor, m_caret); }
    bool hasSelection() const { return m_anchor != m_caret; }
    // Both clamped to the text.
    void placeCaret(qsizetype anchor, qsizetype caret);
    // The part of a piece that is selected, from the piece's start: {start, length}, the
    // length 0 where none of it is.
    std::pair<int, int> selectionIn(const LogText::Piece& piece) const;

    // Laying out is a step of its own, taken before asking where things show: the segments
    // that show position (and the character after it), the one at a point of the viewport,
    // the ones between two of its rows. Each lays out only what is not laid out already, and
    // sets the heights of what it laid out.
    void layOutAround(qsizetype position);
    void layOutAt(QPoint viewportPoint);
    void layOutShown(int fromRow, int toRow);

    // Where things show, from what was laid out last; they lay nothing out and change nothing.
    // Of a piece not laid out, or laid out at another width, they answer from the heights as
    // they stand, each such piece taken as one row at its start: a character's rectangle is
    // one pixel wide at the row's left, a point there gives the piece's start, and its row is
    // empty.
    //
    // Where a character is shown, in the viewport's coordinates, and the reverse.
    QRect characterRect(qsizetype position) const;
    qsizetype positionAt(QPoint viewportPoint) const;
    // Where the row that shows position starts and ends, its line break left out.
    std::pair<qsizetype, qsizetype> rowAt(qsizetype position) const;
    // The top of the line that holds position, in pixels from the top of the text.
    qint64 lineTop(qsizetype position) const;
    // Calls visit(layout, piece, y) for every line of text laid out that shows between the
    // viewport's rows fromRow and toRow (not included), y being the viewport row of the
    // line's top. Of a long line, piece is the part the layout holds: the rows that start in
    // one segment.
    template <typename Visit> void forEachShownLine(int fromRow, int toRow, Visit visit) const;

    // Work that lays text out is done in slices, each ending at a deadline: once something was
    // laid out in the slice and what is left of it would not hold the longest piece of work it
    // took so far, what else is asked for shows empty, one row high, until a later slice lays
    // it out (rowsPending() tells of it). Without a slice, everything is laid out when it is
    // asked for.
    void beginSlice(QDeadlineTimer deadline);
    // Goes on with work begun in earlier slices, until their deadline: once it has passed,
    // nothing more is laid out if they laid anything out.
    void continueSlice(QDeadlineTimer deadline, bool worked) {
        m_slice = deadline;
        m_laidInSlice = worked ? 1 : 0;
    }
    // How much laying out the window has done since it was made: a piece laid out, or rows
    // found, count one each.
    quint64 workDone() const { return m_workDone; }

    // Whether part of what showed is laid out provisionally, a long line's rows not yet found,
    // or not yet at all.
    bool rowsPending() const { return m_rowsPending; }
    // Finds more rows of the long lines that show provisionally in the viewport now, about
    // maxCatchUp characters; false when there were none to find. The window is settled again
    // after it.
    bool layOutAhead();
    // How many pieces have been laid out anew since the window was made: what shows looks
    // different only where this moved.
    quint64 layoutsMade() const { return m_layoutsMade; }
    // How many pieces that showed empty, left for a later slice, have been laid out since: where
    // they showed must be painted again.
    quint64 placeholdersReplaced() const { return m_placeholdersReplaced; }

private:
    using LaidPart = LayoutCache::LaidPart;
    using LaidPiece = LayoutCache::LaidPiece;
    // Where a position is shown: its piece's layouts and the piece's top in the whole text.
    struct Place {
        const LaidPiece* piece = nullptr;
        qint64 top = 0;
    };
    LaidPart layOutPart(LogText::Piece shown, const QTextOption& option, int top,
                        bool withRows) const;
    // Lays out the parts between bounds, one below the other, and sums their height.
    void layOutParts(LaidPiece& laid, const std::vector<qsizetype>& bounds,
                     const QTextOption& option, bool withRows) const;

    int layoutWidth() const { return std::max(1, m_size.width() - 2 * margin); }
    // The height a layout gives one row of the font, which rows not laid out yet are
    // estimated at.
    int laidRowHeight() const;
    // Lays out a piece anew unless the layout kept of it still holds, after finding the rows
    // of its long line that it needs; once the slice is over, what it keeps in its place is a
    // placeholder one row high. It is kept in the cache, which may forget the least recently
    // used to make room.
    LaidPiece& layOutPiece(const LogText::Piece& piece);
    // Finds the rows of a long line up to the piece's end, if that takes at most maxCatchUp
    // characters and the slice is not over; how far into the piece they are known then.
    qsizetype findRows(LineRows& rows, const LogText::Piece& piece, bool late);
    static QTextOption optionFor(const LineRows* rows);
    LaidPiece laidOut(const LogText::Piece& piece, const LineRows* rows, qsizetype rowsKnown) const;
    LaidPiece placeholder(const LogText::Piece& piece, const LineRows* rows,
                          qsizetype rowsKnown) const;
    // The layout kept of a piece, if it holds the piece as it is at this width; a lookup.
    const LaidPiece* laidOutOf(const LogText::Piece& piece) const;
    // The rows of a line longer than its piece, kept for the few lines last shown.
    LineRows& rowsFor(LogText::Piece line);
    // True if it estimated any height again.
    bool estimateFrom(const LineRows& rows);
    bool settleHeights();
    bool settleLaidOut();
    bool isLaidOut(qsizetype segment) const;
    void layOutSegment(qsizetype segment);
    void layOutIfEstimated(qsizetype segment);
    // Lays out a segment whose height is not final, and its pieces that left the cache.
    void ensureLaidOut(qsizetype segment);
    // A piece kept with all its rows is only made the most recently used; any other is laid
    // out as layOutPiece() does.
    LaidPiece& keptOrLaidOut(const LogText::Piece& piece);
    // A new width makes every height an estimate again before anything is laid out at it.
    void matchWidth();
    void forgetLayouts();
    // Forgets every layout and estimates every height again, at the width and font now.
    void remeasure();
    qsizetype segmentAtY(qint64 y) const { return m_heights.segmentAt(y); }
    qint64 segmentTop(qsizetype segment) const { return m_heights.top(segment); }
    Place placeOf(qsizetype position) const;
    // The first and the last segment that show.
    std::pair<qsizetype, qsizetype> shownSegments() const;

    const LogText& m_text;
    QSize m_size;
    QFont m_font;
    // The font's height, kept from when the font or the width last changed.
    int m_rowHeight = 1;
    LogHeights m_heights{m_text};
    LayoutCache m_cache;
    int m_laidWidth = -1;
    bool m_rowsPending = false;
    QDeadlineTimer m_slice{QDeadlineTimer::Forever};
    int m_laidInSlice = 0;
    // Whether a piece was left for a later slice since layOutAhead() last looked.
    bool m_deferred = false;
    bool sliceOver() const;
    // The longest that one piece's layout or one finding of rows took in the slice, in
    // nanoseconds.
    qint64 m_longestWork = 0;
    void timeWork(const QElapsedTimer& took);
    quint64 m_workDone = 0;
    void countWork() {
        ++m_laidInSlice;
        ++m_workDone;
    }
    quint64 m_layoutsMade = 0;
    quint64 m_placeholdersReplaced = 0;

    // The segment lines were last added to, if its lines before them were all laid out then:
    // the text it had laid out, up to laidTo, and their height.
    struct Grown {
        qsizetype segment = -1;
        qsizetype laidTo = -1;
        qint64 height = 0;
    };
    Grown m_grown;
    // The size of the text when the window was last told of it.
    qsizetype m_sizeShown = 0;

    qint64 m_top = 0;
    bool m_following = true;
    bool m_settled = false;
    qsizetype m_anchor = 0;
    qsizetype m_caret = 0;
};

template <typename Visit>
void LogWindow::forEachShownLine(int fromRow, int toRow, Visit visit) const {
    const qint64 top = m_top + fromRow - margin;
    const qint64 bottom = m_top + toRow - margin;
    for (qsizetype k = segmentAtY(std::max<qint64>(0, top));
         k < m_text.segmentCount() && segmentTop(k) < bottom; ++k) {
        qint64 y = segmentTop(k);
        m_text.forEachPiece(k, [&](const LogText::Piece& piece) {
            const LaidPiece* laid = laidOutOf(piece);
            const qint64 height = laid ? laid->height : rowHeight();
            if (laid && y + height > top && y < bottom) {
                for (const LaidPart& part : laid->parts)
                    visit(*part.layout, part.shown, int(y + part.top + margin - m_top));
            }
            y += height;
        });
    }
}

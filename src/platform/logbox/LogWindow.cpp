// SPDX-License-Identifier: GPL-3.0-or-later
// LogWindow: the window onto a LogText, with its heights, scroll position, caret and selection.
#include "platform/logbox/LogWindow.h"

#include "platform/logbox/LayoutFont.h"
#include "platform/logbox/LineRows.h"

#include <QElapsedTimer>
#include <QFontMetrics>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

LogWindow::LogWindow(const LogText& text)
    : m_text(text) {
    remeasure();
    m_heights.appended(0);
}

LogWindow::~LogWindow() = default;

void LogWindow::setFont(const QFont& font) {
    m_font = font;
    m_settled = false;
    remeasure();
}

int LogWindow::laidRowHeight() const {
    // A row as a layout sets it: its ascent and descent in the font's own fractions, rounded up,
    // where the font's metrics round each. A line of one row is given this before it shows, so
    // that the scroll bar put at the end as it comes is where the line's layout leaves it.
    const QString sample = QStringLiteral("x");
    QTextLayout layout(sample, layoutFont(m_font, sample));
    layout.setTextOption(optionFor(nullptr));
    layout.beginLayout();
    QTextLine row = layout.createLine();
    row.setLineWidth(layoutWidth());
    layout.endLayout();
    return std::max(m_rowHeight, int(std::ceil(row.height())));
}

void LogWindow::textReset() {
    m_settled = false;
    m_heights.reset();
    remeasure();
    m_heights.appended(0);
    m_anchor = m_caret = 0;
    m_following = false;
    m_top = 0;
    m_grown = {};
    m_sizeShown = m_text.size();
}

void LogWindow::textAppended(qsizetype firstChanged) {
    m_settled = false;
    // Lines added after a line break leave the lines before them as they were: of a segment
    // laid out, only the new ones are laid out when it shows. A CR at the old end may be
    // the first half of a CR LF, which would take the empty line after it back.
    const qsizetype oldSize = std::exchange(m_sizeShown, m_text.size());
    const bool afterBreak =
        m_text.breaksAt(oldSize) && (oldSize == 0 || m_text.at(oldSize - 1) != u'\r');
    if (!afterBreak || firstChanged != m_grown.segment)
        m_grown = {};
    if (afterBreak && m_grown.segment < 0 && firstChanged < m_heights.segmentCount() &&
        m_heights.state(firstChanged) == LogHeights::State::Exact)
        m_grown = {firstChanged, oldSize, m_heights.height(firstChanged)};
    // A long line that grew: its last row may go on, so the segments from where that row
    // starts are laid out again when they show.
    for (const auto& rows : m_cache.lineRows()) {
        const LogText::Piece line = rows->line();
        if (line.end < m_text.size() && m_text.lineEnd(line.end) > line.end) {
            rows->lineExtended(m_text.lineEnd(line.end));
            m_cache.forgetFrom(rows->known());
            for (qsizetype k = m_text.segmentAt(rows->known()); k < firstChanged; ++k) {
                if (m_heights.state(k) == LogHeights::State::Exact)
                    m_heights.mark(k, LogHeights::State::Provisional);
            }
        }
    }
    m_heights.appended(firstChanged);
}

void LogWindow::rewrap() {
    if (m_laidWidth == layoutWidth())
        return;
    const qsizetype topSegment = segmentAtY(m_top);
    remeasure();
    if (!m_following)
        m_top = std::clamp<qint64>(segmentTop(topSegment), 0, maximum());
}

qint64 LogWindow::maximum() const {
    return std::max<qint64>(0, contentHeight() + 2 * margin - m_size.height());
}

std::pair<qsizetype, qsizetype> LogWindow::shownSegments() const {
    return {segmentAtY(std::max<qint64>(0, m_top - margin)),
            segmentAtY(std::max<qint64>(0, m_top - margin + m_size.height()))};
}

std::pair<qsizetype, qsizetype> LogWindow::shownRange() const {
    const auto [first, last] = shownSegments();
    return {m_text.segmentStart(first), m_text.segmentEnd(last)};
}

void LogWindow::scrollTo(qint64 y) {
    m_settled = false;
    m_top = std::clamp<qint64>(y, 0, maximum());
    m_following = m_top >= maximum();
}

LineRows& LogWindow::rowsFor(LogText::Piece line) {
    return m_cache.rowsFor(m_text, line, m_font, layoutWidth());
}

qsizetype LogWindow::findRows(LineRows& rows, const LogText::Piece& piece, bool late) {
    const qsizetype knownBefore = rows.known();
    // Once the slice is over, no more rows are found either.
    const bool reached = rows.reach(piece.end, late ? 0 : maxCatchUp);
    if (rows.known() != knownBefore)
        countWork();
    m_rowsPending = m_rowsPending || !reached;
    return reached ? piece.end : std::clamp(rows.known(), piece.start, piece.end);
}

LogWindow::LaidPiece& LogWindow::layOutPiece(const LogText::Piece& piece) {
    const LogText::Piece line{m_text.lineStart(piece.start), m_text.lineEnd(piece.end)};
    LineRows* rows = line == piece ? nullptr : &rowsFor(line);
    QElapsedTimer took;
    took.start();
    const bool lateForRows = sliceOver();
    const qsizetype rowsKnown = rows ? findRows(*rows, piece, lateForRows) : piece.end;
    timeWork(took);
    // Finding the rows can take what was left of the slice.
    const bool late = lateForRows || sliceOver();
    // A layout depends on how far into the piece the rows are known: while they are found
    // before it, a provisional one stays as it is. One left for a later slice stays while the
    // slice is over.
    if (LaidPiece* kept = m_cache.find(piece.start)) {
        const bool same = kept->end == piece.end && kept->rowsKnown == rowsKnown;
        if ((same && !kept->deferred) || (kept->deferred && late))
            return *kept;
        m_placeholdersReplaced += kept->deferred;
        m_cache.forget(piece.start);
    }
    if (late) {
        m_deferred = m_rowsPending = true;
        return m_cache.remember(placeholder(piece, rows, rowsKnown));
    }
    countWork();
    ++m_layoutsMade;
    took.start();
    LaidPiece laid = laidOut(piece, rows, rowsKnown);
    timeWork(took);
    return m_cache.remember(std::move(laid));
}

void LogWindow::timeWork(const QElapsedTimer& took) {
    m_longestWork = std::max(m_longestWork, took.nsecsElapsed());
}

bool LogWindow::sliceOver() const {
    // Nothing is begun that would end past the deadline if it took as long as the longest
    // work of the slice so far.
    return m_laidInSlice > 0 && !m_slice.isForever() &&
           m_slice.remainingTimeNSecs() <= m_longestWork;
}

QTextOption LogWindow::optionFor(const LineRows* rows) {
    if (rows)
        return rows->textOption();
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

LogWindow::LaidPiece LogWindow::placeholder(const LogText::Piece& piece, const LineRows* rows,
                                            qsizetype rowsKnown) const {
    LaidPiece laid;
    laid.start = laid.shown.start = piece.start;
    laid.end = laid.shown.end = piece.end;
    laid.rowsKnown = rowsKnown;
    laid.deferred = true;
    laid.parts.push_back(layOutPart(piece, optionFor(rows), 0, false));
    laid.height = rowHeight();
    return laid;
}

LogWindow::LaidPiece LogWindow::laidOut(const LogText::Piece& piece, const LineRows* rows,
                                        qsizetype rowsKnown) const {
    LaidPiece laid;
    laid.start = piece.start;
    laid.end = piece.end;
    laid.shown = piece;
    laid.rowsKnown = rowsKnown;
    const bool provisional = laid.provisional();
    const QTextOption option = optionFor(rows);
    if (rows && !provisional) {
        const LineRows::Span span = rows->rowsIn(piece.start, piece.end);
        laid.shown = {span.start, span.end};
    } else if (rows && rowsKnown > piece.start) {
        // The rows found so far reach into the piece: it starts with the first of them.
        laid.shown.start = std::min(rows->rowStartFrom(piece.start), piece.end);
    }
    // A segment inside one row of a long line, a long grapheme cluster, shows nothing itself.
    const bool empty = laid.shown.start == laid.shown.end && rows && !provisional;
    // Where a long line's row was cut, the row after it starts a layout of its own.
    std::vector<qsizetype> bounds{laid.shown.start};
    if (rows)
        std::ranges::copy(rows->cutsIn(laid.shown.start, laid.shown.end),
                          std::back_inserter(bounds));
    bounds.push_back(laid.shown.end);
    layOutParts(laid, bounds, option, !empty);
    // Rows the line's rows did not cut, of a short line or of one whose rows are not known yet,
    // are cut as they would: a piece of a thousand characters that take no room would
    // otherwise show on one row, and a viewport of them cost a thousand times its rows.
    const qsizetype longest = LineRows::longestRow(layoutWidth());
    if ((!rows || provisional) && laid.parts.size() == 1 &&
        laid.shown.end - laid.shown.start >= longest) {
        const QTextLayout& whole = *laid.parts.front().layout;
        bool tooLong = false;
        for (int i = 0; i < whole.lineCount() && !tooLong; ++i)
            tooLong = whole.lineAt(i).textLength() >= longest;
        if (tooLong) {
            bounds.assign(1, laid.shown.start);
            while (bounds.back() + longest < laid.shown.end) {
                qsizetype cut = bounds.back() + longest;
                if (m_text.at(cut).isLowSurrogate() && m_text.at(cut - 1).isHighSurrogate())
                    --cut;
                const qsizetype cluster =
                    laid.shown.start + whole.previousCursorPosition(int(cut - laid.shown.start));
                bounds.push_back(cluster > bounds.back() ? cluster : cut);
            }
            bounds.push_back(laid.shown.end);
            laid.parts.clear();
            layOutParts(laid, bounds, option, true);
        }
    }
    if (!rows || provisional)
        laid.height = std::max(laid.height, rowHeight());
    return laid;
}

const LogWindow::LaidPiece* LogWindow::laidOutOf(const LogText::Piece& piece) const {
    if (m_laidWidth != layoutWidth())
        return nullptr;
    const LaidPiece* laid = m_cache.peek(piece.start);
    return laid && laid->end == piece.end && !laid->deferred ? laid : nullptr;
}

void LogWindow::beginSlice(QDeadlineTimer deadline) {
    m_slice = deadline;
    m_laidInSlice = 0;
    m_longestWork = 0;
}

void LogWindow::layOutParts(LaidPiece& laid, const std::vector<qsizetype>& bounds,
                            const QTextOption& option, bool withRows) const {
    int y = 0;
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        laid.parts.push_back(layOutPart({bounds[i], bounds[i + 1]}, option, y, withRows));
        const QTextLayout& layout = *laid.parts.back().layout;
        if (layout.lineCount() > 0) {
            const QTextLine last = layout.lineAt(layout.lineCount() - 1);
            y += int(std::ceil(last.y() + last.height()));
        }
    }
    laid.height = y;
}

LogWindow::LaidPart LogWindow::layOutPart(LogText::Piece shown, const QTextOption& option, int top,
                                          bool withRows) const {
    LaidPart part;
    part.shown = shown;
    part.top = top;
    const QString text = m_text.mid(shown.start, shown.end - shown.start);
    part.layout = std::make_unique<QTextLayout>(text, layoutFont(m_font, text));
    part.layout->setTextOption(option);
    part.layout->setCacheEnabled(true);
    part.layout->beginLayout();
    qreal y = 0;
    if (withRows) {
        for (QTextLine line = part.layout->createLine(); line.isValid();
             line = part.layout->createLine()) {
            line.setLineWidth(layoutWidth());
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
    }
    part.layout->endLayout();
    return part;
}

// The segments of a long line that have not shown are estimated from the rows found so far,
// their characters per row and pixels per row, instead of the font's average character: a
// CJK line's rows hold half as many characters as that says, a line of letters with combining
// marks many times as many, and the scroll bar's range would change by many rows a page while
// paging through them. It is done once, and again when all the rows are known: estimating
// again as more are known would move the range at every step, by more than the segments' own
// layouts correct it.
bool LogWindow::estimateFrom(const LineRows& rows) {
    using State = LogHeights::State;
    const LogText::Piece line = rows.line();
    if (rows.charactersPerRow() <= 0)
        return false;
    // Once from some rows, what is still estimated from its length; once more from all of them,
    // what is not laid out yet. Either way the segment is laid out when it shows.
    const State now = rows.complete() ? State::Provisional : State::FromRows;
    const double perPixel = rows.rowHeight() / rows.charactersPerRow();
    const auto pixelsBefore = [&](qsizetype position) {
        return std::llround(double(position - line.start) * perPixel);
    };
    const qsizetype last = m_text.segmentAt(line.end) + 1;
    bool estimated = false;
    for (qsizetype k = m_heights.firstBelow(m_text.segmentAt(line.start) + 1, last, now);
         k < last && m_text.segmentEnd(k) <= line.end; k = m_heights.firstBelow(k + 1, last, now)) {
        const qsizetype from = m_text.segmentStart(k);
        const qsizetype to = m_text.segmentEnd(k);
        const qint64 height = to <= rows.known() || rows.complete()
                                  ? qint64(std::ceil(rows.rowsIn(from, to).height))
                                  : pixelsBefore(to) - pixelsBefore(from);
        m_heights.set(k, height, now);
        estimated = true;
    }
    return estimated;
}

void LogWindow::forgetLayouts() {
    m_cache.clear();
    m_grown = {};
    m_laidWidth = layoutWidth();
}

bool LogWindow::layOutAhead() {
    // Only what shows now: in a flood of long lines each scrolls away before its rows are
    // found, and finding them for the cache's sake took most of the flood's time.
    // What an earlier slice left is laid out as the window settles again.
    m_settled = false;
    if (std::exchange(m_deferred, false))
        return true;
    const auto [firstShown, lastShown] = shownSegments();
    for (const auto& rows : m_cache.lineRows()) {
        if (rows->complete())
            continue;
        // Whether a segment of the line that shows is not laid out with its rows yet; the
        // segments below the viewport wait until they show.
        const qsizetype from = std::max(m_text.segmentAt(rows->line().start), firstShown);
        const qsizetype to = std::min(m_text.segmentAt(rows->line().end), lastShown) + 1;
        const bool shown =
            from < to && m_heights.firstBelow(from, to, LogHeights::State::Exact) < to;
        // The rows found count as work of the slice: what settles after them waits for a
        // later one once the slice is over.
        QElapsedTimer took;
        took.start();
        if (shown && rows->advance(maxCatchUp) > 0) {
            countWork();
            timeWork(took);
            return true;
        }
    }
    m_rowsPending = false;
    return false;
}

void LogWindow::remeasure() {
    m_settled = false;
    forgetLayouts();
    const QFontMetrics metrics(m_font);
    m_rowHeight = std::max(1, metrics.height());
    m_heights.setMetrics(double(layoutWidth()) / std::max(1, metrics.averageCharWidth()),
                         laidRowHeight());
}

void LogWindow::layOutSegment(qsizetype segment) {
    m_settled = false;
    // Of a segment that lines were added to, the lines it held are laid out as they were.
    const Grown grown = segment == m_grown.segment ? std::exchange(m_grown, {}) : Grown{};
    qint64 height = grown.height;
    bool provisional = false;
    bool deferred = false;
    m_text.forEachPiece(segment, [&](const LogText::Piece& piece) {
        if (piece.end <= grown.laidTo)
            return;
        const LaidPiece& laid = layOutPiece(piece);
        height += laid.height;
        provisional = provisional || laid.provisional();
        deferred = deferred || laid.deferred;
    });
    // What a later slice lays out keeps its estimate until then: the bar's range stays. A
    // provisional height is looked at again whenever the segment shows: the rows found in the
    // meantime change it.
    if (!deferred)
        m_heights.set(segment, height,
                      provisional ? LogHeights::State::Provisional : LogHeights::State::Exact);
}

bool LogWindow::isLaidOut(qsizetype segment) const {
    return m_heights.state(segment) == LogHeights::State::Exact;
}

void LogWindow::layOutIfEstimated(qsizetype segment) {
    if (!isLaidOut(segment))
        layOutSegment(segment);
}

void LogWindow::matchWidth() {
    if (m_laidWidth != layoutWidth())
        remeasure();
}

LogWindow::LaidPiece& LogWindow::keptOrLaidOut(const LogText::Piece& piece) {
    LaidPiece* kept = m_cache.find(piece.start);
    return kept && kept->end == piece.end && !kept->provisional() ? *kept : layOutPiece(piece);
}

void LogWindow::ensureLaidOut(qsizetype segment) {
    if (!isLaidOut(segment)) {
        layOutSegment(segment);
        return;
    }
    // Its height is final; the layouts of its pieces may have left the cache since.
    m_text.forEachPiece(segment, [&](const LogText::Piece& piece) { (void)keptOrLaidOut(piece); });
}

void LogWindow::layOutAround(qsizetype position) {
    matchWidth();
    // Lays out the pieces of the segment that holds at up to the one that does, whose height
    // places it, and of a long line the earlier segments where the row at is in starts.
    const auto layOut = [&](qsizetype at) -> const LaidPiece* {
        for (qsizetype segment = m_text.segmentAt(at);; --segment) {
            if (!isLaidOut(segment))
                layOutSegment(segment);
            const std::vector<LogText::Piece> pieces = m_text.pieces(segment);
            const LaidPiece* holding = nullptr;
            for (const LogText::Piece& piece : pieces) {
                holding = &keptOrLaidOut(piece);
                if (at <= piece.end)
                    break;
            }
            if (segment == 0 || (holding && at >= holding->shown.start))
                return holding;
        }
    };
    position = std::clamp<qsizetype>(position, 0, m_text.size());
    const LaidPiece* laid = layOut(position);
    // Where one segment's rows of a long line end, the row that starts there is the next's.
    if (laid && position == laid->shown.end && position < m_text.size() &&
        !m_text.breaksAt(position))
        (void)layOut(position + 1);
}

void LogWindow::layOutAt(QPoint viewportPoint) {
    matchWidth();
    const qint64 y = qint64(viewportPoint.y()) + m_top - margin;
    if (y < 0 || y >= contentHeight())
        return;
    // A segment laid out can turn out shorter than estimated and leave the point in the next.
    for (qsizetype laid = -1; laid != segmentAtY(y);) {
        laid = segmentAtY(y);
        ensureLaidOut(laid);
    }
}

void LogWindow::layOutShown(int fromRow, int toRow) {
    matchWidth();
    const qint64 top = m_top + fromRow - margin;
    const qint64 bottom = m_top + toRow - margin;
    for (qsizetype k = segmentAtY(std::max<qint64>(0, top));
         k < m_text.segmentCount() && segmentTop(k) < bottom; ++k)
        ensureLaidOut(k);
}

bool LogWindow::settle() {
    const bool moved = settleHeights();
    m_settled = true;
    return moved;
}

bool LogWindow::settleHeights() {
    bool moved = settleLaidOut();
    // The long lines' heights are estimated from their rows here, not as their segments are
    // laid out, which is also while they are painted: the scroll position follows them.
    const qsizetype topSegment = segmentAtY(m_top);
    const qint64 intoTop = m_top - segmentTop(topSegment);
    bool estimated = false;
    for (const auto& rows : m_cache.lineRows())
        estimated = estimateFrom(*rows) || estimated;
    if (!estimated)
        return moved;
    const qint64 before = m_top;
    if (!m_following)
        m_top = std::clamp<qint64>(segmentTop(topSegment) + intoTop, 0, maximum());
    moved = settleLaidOut() || moved;
    return moved || (!m_following && m_top != before);
}

bool LogWindow::settleLaidOut() {
    if (m_laidWidth != layoutWidth())
        remeasure();
    const qint64 shown = m_size.height();
    bool moved = false;
    if (m_following) {
        qint64 covered = 0;
        for (qsizetype k = m_text.segmentCount() - 1; k >= 0 && covered < shown; --k) {
            layOutIfEstimated(k);
            covered += segmentTop(k + 1) - segmentTop(k);
        }
        m_top = maximum();
        return false;
    }
    for (int pass = 0; pass < 2; ++pass) {
        const qint64 top = std::max<qint64>(0, m_top - margin);
        const qsizetype first = segmentAtY(top);
        // The segment at the top row stays there when the one above it, in the margin, turns
        // out taller or shorter than estimated.
        const qsizetype anchor = segmentAtY(m_top);
        const qint64 intoAnchor = m_top - segmentTop(anchor);
        for (qsizetype k = first; k < m_text.segmentCount() && segmentTop(k) < top + shown; ++k) {
            if (!isLaidOut(k)) {
                const qint64 before = segmentTop(k + 1) - segmentTop(k);
                layOutSegment(k);
                const bool changed = segmentTop(k + 1) - segmentTop(k) != before;
                moved = moved || (changed && (k > first || segmentTop(k) < top));
            }
        }
        // Heights that turned out smaller than estimated can also leave the window past the end.
        const qint64 anchored =
            std::clamp<qint64>(segmentTop(anchor) + intoAnchor, 0, std::max<qint64>(maximum(), 0));
        if (anchored == m_top)
            break;
        m_top = anchored;
        moved = true;
    }
    return moved;
}

void LogWindow::placeCaret(qsizetype anchor, qsizetype caret) {
    m_anchor = std::clamp<qsizetype>(anchor, 0, m_text.size());
    m_caret = std::clamp<qsizetype>(caret, 0, m_text.size());
}

std::pair<int, int> LogWindow::selectionIn(const LogText::Piece& piece) const {
    const qsizetype from = selectionStart();
    const qsizetype to = selectionEnd();
    if (from >= to || from > piece.end || to < piece.start)
        return {0, 0};
    const int start = int(std::max(from, piece.start) - piece.start);
    return {start, std::max(0, int(std::min(to, piece.end) - piece.start) - start)};
}

LogWindow::Place LogWindow::placeOf(qsizetype position) const {
    position = std::clamp<qsizetype>(position, 0, m_text.size());
    // Of a long line, a position can show in an earlier segment: the row it is in starts there.
    for (qsizetype segment = m_text.segmentAt(position);; --segment) {
        qint64 top = segmentTop(segment);
        const std::vector<LogText::Piece> pieces = m_text.pieces(segment);
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const LaidPiece* laid = laidOutOf(pieces[i]);
            if (position <= pieces[i].end || i + 1 == pieces.size()) {
                if (laid && position < laid->shown.start && segment > 0)
                    break;
                return {laid, top};
            }
            top += laid ? laid->height : rowHeight();
        }
        if (segment == 0)
            return {};
    }
}

qint64 LogWindow::lineTop(qsizetype position) const {
    return placeOf(position).top;
}

std::pair<qsizetype, qsizetype> LogWindow::rowAt(qsizetype position) const {
    Place place = placeOf(position);
    // Where one segment's rows of a long line end, the row that starts there is the next's.
    if (place.piece && position == place.piece->shown.end && position < m_text.size() &&
        !m_text.breaksAt(position))
        place = placeOf(position + 1);
    if (!place.piece)
        return {position, position};
    const LaidPart& part = place.piece->partAt(position);
    const LogText::Piece shown = part.shown;
    const int offset =
        int(std::clamp<qsizetype>(position - shown.start, 0, shown.end - shown.start));
    const QTextLine row = part.layout->lineForTextPosition(offset);
    if (!row.isValid())
        return {shown.start, shown.start};
    return {shown.start + row.textStart(), shown.start + row.textStart() + row.textLength()};
}

QRect LogWindow::characterRect(qsizetype position) const {
    const Place place = placeOf(position);
    if (!place.piece)
        return QRect(margin, int(place.top + margin - m_top), 1, rowHeight());
    const LaidPart& part = place.piece->partAt(position);
    const LogText::Piece shown = part.shown;
    const qint64 top = place.top + part.top;
    const int offset =
        int(std::clamp<qsizetype>(position - shown.start, 0, shown.end - shown.start));
    const QTextLine line = part.layout->lineForTextPosition(offset);
    if (!line.isValid())
        return QRect(margin, int(top + margin - m_top), 1, rowHeight());
    const qreal left = line.cursorToX(offset);
    const qreal right = offset < shown.end - shown.start ? line.cursorToX(offset + 1) : left + 1;
    return QRectF(margin + std::min(left, right), qreal(top + margin - m_top) + line.y(),
                  std::max<qreal>(1, std::abs(right - left)), line.height())
        .toAlignedRect();
}

qsizetype LogWindow::positionAt(QPoint point) const {
    const qint64 y = qint64(point.y()) + m_top - margin;
    if (y < 0)
        return 0;
    if (y >= contentHeight())
        return m_text.size();
    const qsizetype segment = segmentAtY(y);
    qint64 top = segmentTop(segment);
    const std::vector<LogText::Piece> pieces = m_text.pieces(segment);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const LaidPiece* found = laidOutOf(pieces[i]);
        if (!found) {
            if (y < top + rowHeight() || i + 1 == pieces.size())
                return pieces[i].start;
            top += rowHeight();
            continue;
        }
        const LaidPiece& laid = *found;
        if (y < top + laid.height || i + 1 == pieces.size()) {
            // The last part that starts above the point, and the row in it the point is on.
            auto part = laid.parts.begin();
            while (part + 1 != laid.parts.end() && y >= top + (part + 1)->top)
                ++part;
            const QTextLayout& layout = *part->layout;
            const qreal inside = qreal(y - top - part->top);
            for (int l = 0; l < layout.lineCount(); ++l) {
                const QTextLine line = layout.lineAt(l);
                if (inside < line.y() + line.height() || l + 1 == layout.lineCount())
                    return part->shown.start + line.xToCursor(point.x() - margin);
            }
            return part->shown.start;
        }
        top += laid.height;
    }
    return m_text.size();
}

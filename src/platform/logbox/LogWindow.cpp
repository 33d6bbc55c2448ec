// SPDX-License-Identifier: GPL-3.0-or-later
// LogWindow: the window onto a LogText, with its heights, scroll position, caret and selection.
#include "platform/logbox/LogWindow.h"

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
    remeasure();
}

int LogWindow::rowHeight() const {
    return std::max(1, QFontMetrics(m_font).height());
}

void LogWindow::textReset() {
    m_heights.reset();
    remeasure();
    m_heights.appended(0);
    m_anchor = m_caret = 0;
    m_following = false;
    m_top = 0;
}

void LogWindow::textAppended(qsizetype firstChanged) {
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

void LogWindow::scrollTo(qint64 y) {
    m_top = std::clamp<qint64>(y, 0, maximum());
    m_following = m_top >= maximum();
}

int LogWindow::barValue() const {
    const qint64 end = maximum();
    if (end <= barLimit)
        return int(m_top);
    return int(std::llround(double(m_top) / double(end) * barLimit));
}

int LogWindow::barStep(int pixels) const {
    const qint64 end = maximum();
    if (end <= barLimit)
        return std::max(1, pixels);
    return std::max(1, int(double(pixels) * barLimit / double(end)));
}

qint64 LogWindow::topAtBarValue(int value) const {
    const qint64 end = maximum();
    if (end <= barLimit)
        return std::min<qint64>(value, end);
    if (value >= barLimit)
        return end;
    return std::llround(double(std::max(0, value)) / barLimit * double(end));
}

LogWindow::LaidPiece& LogWindow::laidPiece(const LogText::Piece& piece) {
    if (m_laidWidth != layoutWidth())
        remeasure();
    const auto found = m_laidByStart.constFind(piece.start);
    if (found != m_laidByStart.cend()) {
        if ((*found)->end == piece.end) {
            m_laid.splice(m_laid.begin(), m_laid, *found);
            return m_laid.front();
        }
        m_laid.erase(*found);
        m_laidByStart.erase(found);
    }
    LaidPiece laid;
    laid.start = piece.start;
    laid.end = piece.end;
    laid.layout =
        std::make_unique<QTextLayout>(m_text.mid(piece.start, piece.end - piece.start), m_font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    laid.layout->setTextOption(option);
    laid.layout->setCacheEnabled(true);
    qreal y = 0;
    laid.layout->beginLayout();
    for (QTextLine line = laid.layout->createLine(); line.isValid();
         line = laid.layout->createLine()) {
        line.setLineWidth(layoutWidth());
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    laid.layout->endLayout();
    laid.height = std::max(int(std::ceil(y)), rowHeight());
    m_laid.push_front(std::move(laid));
    m_laidByStart.insert(piece.start, m_laid.begin());
    while (m_laid.size() > std::size_t(maxLaidPieces)) {
        m_laidByStart.remove(m_laid.back().start);
        m_laid.pop_back();
    }
    return m_laid.front();
}

void LogWindow::forgetLayouts() {
    m_laid.clear();
    m_laidByStart.clear();
    m_laidWidth = layoutWidth();
}

void LogWindow::remeasure() {
    forgetLayouts();
    const QFontMetrics metrics(m_font);
    m_heights.setMetrics(double(layoutWidth()) / std::max(1, metrics.averageCharWidth()),
                         std::max(1, metrics.height()));
}

void LogWindow::layOutSegment(qsizetype segment) {
    qint64 height = 0;
    m_text.forEachPiece(segment,
                        [&](const LogText::Piece& piece) { height += laidPiece(piece).height; });
    m_heights.setExact(segment, height);
}

void LogWindow::layOutIfEstimated(qsizetype segment) {
    if (!m_heights.isExact(segment))
        layOutSegment(segment);
}

bool LogWindow::settle() {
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
            if (!m_heights.isExact(k)) {
                layOutSegment(k);
                moved = moved || k > first || segmentTop(k) < top;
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

LogWindow::Place LogWindow::placeOf(qsizetype position) {
    position = std::clamp<qsizetype>(position, 0, m_text.size());
    const qsizetype segment = m_text.segmentAt(position);
    qint64 top = segmentTop(segment);
    const std::vector<LogText::Piece> pieces = m_text.pieces(segment);
    layOutIfEstimated(segment);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        LaidPiece& laid = laidPiece(pieces[i]);
        if (position <= pieces[i].end || i + 1 == pieces.size())
            return {&laid, top};
        top += laid.height;
    }
    return {};
}

qint64 LogWindow::lineTop(qsizetype position) {
    const Place place = placeOf(position);
    return place.piece ? place.top : 0;
}

QRect LogWindow::characterRect(qsizetype position) {
    const Place place = placeOf(position);
    if (!place.piece)
        return {};
    const int offset = int(std::clamp<qsizetype>(position - place.piece->start, 0,
                                                 place.piece->end - place.piece->start));
    const QTextLine line = place.piece->layout->lineForTextPosition(offset);
    if (!line.isValid())
        return QRect(margin, int(place.top + margin - m_top), 1, rowHeight());
    const qreal left = line.cursorToX(offset);
    const qreal right =
        offset < place.piece->end - place.piece->start ? line.cursorToX(offset + 1) : left + 1;
    return QRectF(margin + std::min(left, right), qreal(place.top + margin - m_top) + line.y(),
                  std::max<qreal>(1, std::abs(right - left)), line.height())
        .toAlignedRect();
}

qsizetype LogWindow::positionAt(QPoint point) {
    const qint64 y = qint64(point.y()) + m_top - margin;
    if (y < 0)
        return 0;
    if (y >= contentHeight())
        return m_text.size();
    const qsizetype segment = segmentAtY(y);
    layOutIfEstimated(segment);
    qint64 top = segmentTop(segment);
    const std::vector<LogText::Piece> pieces = m_text.pieces(segment);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        LaidPiece& laid = laidPiece(pieces[i]);
        if (y < top + laid.height || i + 1 == pieces.size()) {
            const qreal inside = qreal(y - top);
            for (int l = 0; l < laid.layout->lineCount(); ++l) {
                const QTextLine line = laid.layout->lineAt(l);
                if (inside < line.y() + line.height() || l + 1 == laid.layout->lineCount())
                    return laid.start + line.xToCursor(point.x() - margin);
            }
            return laid.start;
        }
        top += laid.height;
    }
    return m_text.size();
}

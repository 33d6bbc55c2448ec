// SPDX-License-Identifier: GPL-3.0-or-later
// LineRows: where the rows of one long line start, as one layout of the whole line breaks it.
#include "platform/logbox/LineRows.h"

#include "platform/logbox/LayoutFont.h"

#include <QTextLayout>

#include <algorithm>

LineRows::LineRows(const LogText& text, LogText::Piece line, const QFont& font, int width)
    : m_text(text)
    , m_line(line)
    , m_font(font)
    , m_width(std::max(1, width))
    , m_direction(baseDirection(text, line))
    , m_frontier(line.start) {
}

Qt::LayoutDirection LineRows::baseDirection(const LogText& text, LogText::Piece line) {
    // Read in parts: a line of digits and punctuation before its first letter can be long.
    constexpr qsizetype part = 4096;
    for (qsizetype from = line.start; from < line.end; from += part) {
        const QString chunk = text.mid(from, std::min(part + 1, line.end - from));
        for (qsizetype i = 0; i < std::min(part, chunk.size()); ++i) {
            char32_t c = chunk[i].unicode();
            if (chunk[i].isHighSurrogate() && i + 1 < chunk.size() && chunk[i + 1].isLowSurrogate())
                c = QChar::surrogateToUcs4(chunk[i], chunk[i + 1]);
            switch (QChar::direction(c)) {
            case QChar::DirL:
                return Qt::LeftToRight;
            case QChar::DirR:
            case QChar::DirAL:
                return Qt::RightToLeft;
            default:
                break;
            }
        }
    }
    return Qt::LeftToRight;
}

QTextOption LineRows::textOption() const {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // A part that starts mid-paragraph would otherwise take its direction from its own first
    // strong character.
    option.setTextDirection(m_direction);
    return option;
}

void LineRows::layOutWindow() {
    const qsizetype longest = longestRow(m_width);
    for (qsizetype window = std::min(windowCharacters, longest);; window *= 2) {
        qsizetype end = std::min(m_line.end, m_frontier + std::min(window, longest));
        // A window never ends between the halves of a surrogate pair.
        if (end < m_line.end && end - m_frontier > 1 && m_text.at(end).isLowSurrogate() &&
            m_text.at(end - 1).isHighSurrogate())
            --end;
        const QString text = m_text.mid(m_frontier, end - m_frontier);
        QTextLayout layout(text, layoutFont(m_font, text));
        layout.setTextOption(textOption());
        std::vector<std::pair<qsizetype, qreal>> rows;
        layout.beginLayout();
        for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
            row.setLineWidth(m_width);
            rows.emplace_back(m_frontier + row.textStart(), row.height());
        }
        layout.endLayout();
        const bool last = end == m_line.end;
        // Only one row: it may be a grapheme cluster cut by the window, or a row that went
        // on; the window grows until a second row starts, or the row is cut where it ends.
        const bool cut = !last && rows.size() < 2 && window >= longest;
        if (!last && !cut && rows.size() < 2)
            continue;
        // A cut keeps the grapheme clusters it can whole: at the last that starts in the window.
        if (cut) {
            const int boundary = layout.previousCursorPosition(int(end - m_frontier));
            if (boundary > 0)
                end = m_frontier + boundary;
        }
        const std::size_t kept = last || cut ? rows.size() : rows.size() - 1;
        for (std::size_t i = 0; i < kept; ++i) {
            m_starts.push_back(rows[i].first);
            m_tops.push_back(m_tops.back() + rows[i].second);
        }
        m_frontier = last || cut ? end : rows.back().first;
        if (cut)
            m_cuts.push_back(end);
        m_complete = last;
        return;
    }
}

bool LineRows::reach(qsizetype until, qsizetype budget) {
    if (m_complete || m_frontier >= until)
        return true;
    if (until - m_frontier > budget)
        return false;
    while (!m_complete && m_frontier < until)
        layOutWindow();
    return true;
}

qsizetype LineRows::advance(qsizetype budget) {
    const qsizetype from = m_frontier;
    while (!m_complete && m_frontier - from < budget)
        layOutWindow();
    return m_frontier - from;
}

void LineRows::lineExtended(qsizetype end) {
    if (end <= m_line.end)
        return;
    m_line.end = end;
    if (m_complete && !m_starts.empty()) {
        m_frontier = m_starts.back();
        m_starts.pop_back();
        m_tops.pop_back();
        while (!m_cuts.empty() && m_cuts.back() > m_frontier)
            m_cuts.pop_back();
    }
    m_complete = false;
}

LineRows::Span LineRows::rowsIn(qsizetype from, qsizetype to) const {
    const auto first = std::lower_bound(m_starts.begin(), m_starts.end(), from);
    const auto last = std::lower_bound(first, m_starts.end(), to);
    const auto i = std::size_t(first - m_starts.begin());
    const auto j = std::size_t(last - m_starts.begin());
    const qsizetype next = j < m_starts.size() ? m_starts[j] : m_frontier;
    if (i == j)
        return {next, next, 0, 0};
    return {m_starts[i], next, int(j - i), m_tops[j] - m_tops[i]};
}

qsizetype LineRows::rowStartFrom(qsizetype position) const {
    const auto found = std::lower_bound(m_starts.begin(), m_starts.end(), position);
    return found == m_starts.end() ? m_frontier : *found;
}

double LineRows::charactersPerRow() const {
    if (m_starts.empty())
        return 0;
    return double(m_frontier - m_line.start) / double(m_starts.size());
}

qreal LineRows::rowHeight() const {
    return m_starts.empty() ? 0 : m_tops.back() / qreal(m_starts.size());
}

std::vector<qsizetype> LineRows::cutsIn(qsizetype from, qsizetype to) const {
    const auto first = std::upper_bound(m_cuts.begin(), m_cuts.end(), from);
    return {first, std::lower_bound(first, m_cuts.end(), to)};
}

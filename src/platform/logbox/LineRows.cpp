// SPDX-License-Identifier: GPL-3.0-or-later
// LineRows: where the rows of one long line start, as one layout of the whole line breaks it.
#include "platform/logbox/LineRows.h"

#include "platform/logbox/LayoutFont.h"

#include <QTextLayout>

#include <algorithm>
#include <limits>

LineRows::LineRows(const LogText& text, LogText::Piece line, const QFont& font, int width)
    : m_text(text)
    , m_line(line)
    , m_font(font)
    , m_width(std::max(1, width))
    , m_direction(baseDirection(text, line))
    , m_ownFont(QRawFont::fromFont(font))
    , m_frontier(line.start) {
    // No code point the cost is asked of is this.
    m_costKeys.fill(char32_t(-1));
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

int LineRows::cost(QStringView text, qsizetype i, qsizetype* length) const {
    char32_t c = text[i].unicode();
    *length = 1;
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        c = QChar::surrogateToUcs4(text[i], text[i + 1]);
        *length = 2;
    }
    // Below the combining marks lie the Latin letters, which every font the log is shown in has.
    if (c < 0x0300)
        return int(*length);
    const std::size_t slot = c & 0xFF;
    if (m_costKeys[slot] != c) {
        m_costKeys[slot] = c;
        // A mark or control of direction starts a run of its own, shaped apart from the rest.
        const bool direction = c == 0x061C || c == 0x200E || c == 0x200F ||
                               (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
        m_costs[slot] = direction                        ? directionCost
                        : m_ownFont.supportsCharacter(c) ? 1
                                                         : fallbackCost;
    }
    // Never less than one for each character a pair takes, so that no budget reaches further
    // than as many characters.
    return std::max<int>(m_costs[slot], int(*length));
}

qsizetype LineRows::extent(QStringView text, qsizetype characters, qsizetype cost,
                           qsizetype* spent) const {
    characters = std::min(characters, text.size());
    qsizetype end = 0;
    qsizetype total = 0;
    while (end < characters && total < cost) {
        qsizetype length = 1;
        const int one = this->cost(text, end, &length);
        if (end + length > characters && end > 0)
            break;
        end += length;
        total += one;
    }
    if (spent)
        *spent = total;
    return end;
}

qsizetype LineRows::layOutWindow() {
    const qsizetype longest = longestRow(m_width);
    // One character more than a row can hold, to see whether its last is half of a pair.
    const QString ahead = m_text.mid(m_frontier, std::min(longest + 1, m_line.end - m_frontier));
    const qsizetype limit = extent(ahead, longest, std::numeric_limits<qsizetype>::max());
    for (qsizetype window = windowCharacters;; window *= 2) {
        const qsizetype length = extent(ahead, std::min(window, longest), window);
        qsizetype end = m_frontier + length;
        const QStringView text = QStringView(ahead).first(length);
        QTextLayout layout(text.toString(), layoutFont(m_font, text));
        layout.setTextOption(textOption());
        std::vector<std::pair<qsizetype, qreal>> rows;
        qreal shown = 0;
        layout.beginLayout();
        for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
            row.setLineWidth(m_width);
            rows.emplace_back(m_frontier + row.textStart(), row.height());
            shown = row.naturalTextWidth();
        }
        layout.endLayout();
        const bool last = end == m_line.end;
        // Only one row: it may be a grapheme cluster cut by the window, or a row that went
        // on; the window grows until a second row starts, or the row is cut where it ends.
        const bool single = !last && rows.size() < 2;
        const bool inCluster = single && layout.previousCursorPosition(int(length)) == 0;
        // A row of less than a pixel a character is text that takes no room: it would go on
        // to longestRow(), and a layout of a run of zero-width spaces costs more than its
        // length squared.
        const bool empty = single && shown < qreal(length);
        const bool cut = inCluster || empty || (single && length >= limit);
        if (single && !cut)
            continue;
        // A cut keeps the grapheme clusters it can whole: at the last that starts in the window.
        if (cut && !inCluster) {
            const int boundary = layout.previousCursorPosition(int(length));
            if (boundary > 0)
                end = m_frontier + boundary;
        }
        const std::size_t kept = last || cut ? rows.size() : rows.size() - 1;
        for (std::size_t i = 0; i < kept; ++i) {
            m_starts.push_back(rows[i].first);
            m_tops.push_back(m_tops.back() + rows[i].second);
        }
        const qsizetype from = m_frontier;
        m_frontier = last || cut ? end : rows.back().first;
        if (cut)
            m_cuts.push_back(end);
        m_complete = last;
        qsizetype passed = 0;
        (void)extent(ahead, m_frontier - from, std::numeric_limits<qsizetype>::max(), &passed);
        return passed;
    }
}

bool LineRows::reach(qsizetype until, qsizetype budget) {
    if (m_complete || m_frontier >= until)
        return true;
    if (until - m_frontier > budget)
        return false;
    qsizetype cost = 0;
    (void)extent(m_text.mid(m_frontier, until - m_frontier), until - m_frontier, budget + 1, &cost);
    if (cost > budget)
        return false;
    while (!m_complete && m_frontier < until)
        layOutWindow();
    return true;
}

qsizetype LineRows::advance(qsizetype budget) {
    const qsizetype from = m_frontier;
    for (qsizetype spent = 0; !m_complete && spent < budget;)
        spent += layOutWindow();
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

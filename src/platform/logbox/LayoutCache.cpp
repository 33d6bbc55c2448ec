// SPDX-License-Identifier: GPL-3.0-or-later
// LayoutCache: the layouts of the pieces of a log that showed last, and the rows of its long lines.
#include "platform/logbox/LayoutCache.h"

#include "platform/logbox/LineRows.h"

#include <QTextLayout>

#include <algorithm>

// Holds laid pieces in a list ordered by last use, with a hash from each start to its list node,
// and the rows of long lines in a second list. find() and rowsFor() move what they return to the
// front, and additions drop the back entry past the limit. List and hash must change together, or
// the hash would keep iterators to erased nodes.
LayoutCache::LayoutCache() = default;

LayoutCache::~LayoutCache() = default;

// There must be at least one part. With parts starting at 0, 100 and 200, position 150 gives the
// second; a position before the first part gives the first.
const LayoutCache::LaidPart& LayoutCache::LaidPiece::partAt(qsizetype position) const {
    auto part = parts.begin();
    while (part + 1 != parts.end() && (part + 1)->shown.start <= position)
        ++part;
    return *part;
}

LayoutCache::LaidPiece* LayoutCache::find(qsizetype start) {
    const auto found = m_laidByStart.constFind(start);
    if (found == m_laidByStart.cend())
        return nullptr;
    // Splicing relinks the node without copying it, so the iterator in the hash stays valid.
    m_laid.splice(m_laid.begin(), m_laid, *found);
    return &m_laid.front();
}

const LayoutCache::LaidPiece* LayoutCache::peek(qsizetype start) const {
    const auto found = m_laidByStart.constFind(start);
    return found == m_laidByStart.cend() ? nullptr : &**found;
}

void LayoutCache::forget(qsizetype start) {
    const auto found = m_laidByStart.constFind(start);
    if (found == m_laidByStart.cend())
        return;
    m_laid.erase(*found);
    m_laidByStart.erase(found);
}

LayoutCache::LaidPiece& LayoutCache::remember(LaidPiece&& laid) {
    forget(laid.start);
    const qsizetype start = laid.start;
    m_laid.push_front(std::move(laid));
    m_laidByStart.insert(start, m_laid.begin());
    while (m_laid.size() > std::size_t(maxLaidPieces)) {
        m_laidByStart.remove(m_laid.back().start);
        m_laid.pop_back();
    }
    return m_laid.front();
}

void LayoutCache::forgetFrom(qsizetype position) {
    for (auto i = m_laid.begin(); i != m_laid.end();) {
        // A piece that ends exactly at position goes too.
        if (i->shown.end >= position) {
            m_laidByStart.remove(i->start);
            i = m_laid.erase(i);
        } else {
            ++i;
        }
    }
}

// Matches by the line's start alone: kept rows stay at the font and width they were made with, so
// a change of either needs clear() first.
LineRows& LayoutCache::rowsFor(const LogText& text, LogText::Piece line, const QFont& font,
                               int width) {
    const auto found = std::ranges::find_if(
        m_lineRows, [&](const auto& rows) { return rows->line().start == line.start; });
    if (found != m_lineRows.end()) {
        (*found)->lineExtended(line.end);
        m_lineRows.splice(m_lineRows.begin(), m_lineRows, found);
        return *m_lineRows.front();
    }
    m_lineRows.push_front(std::make_unique<LineRows>(text, line, font, width));
    if (m_lineRows.size() > std::size_t(maxLineRows))
        m_lineRows.pop_back();
    return *m_lineRows.front();
}

void LayoutCache::clear() {
    m_laid.clear();
    m_laidByStart.clear();
    m_lineRows.clear();
}

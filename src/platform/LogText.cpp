// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/LogText.h"

#include <algorithm>

namespace {

constexpr QChar carriageReturn = u'\r';
constexpr QChar lineFeed = u'\n';

} // namespace

LogText::LogText() {
    clear();
}

void LogText::clear() {
    m_text.clear();
    m_text.squeeze();
    m_starts.assign(1, 0);
    m_lineStart = 0;
    m_endedLines = 0;
}

bool LogText::isBreak(qsizetype position) const {
    const QChar c = m_text[position];
    return c == carriageReturn || c == lineFeed;
}

qsizetype LogText::nextBreak(qsizetype from, qsizetype end) const {
    // Looking for each of the two on its own lets Qt's vectorised search do the work; within a
    // segment that costs at most its 1 024 characters per line.
    const QStringView range = QStringView(m_text).sliced(from, end - from);
    const qsizetype feed = range.indexOf(lineFeed);
    const qsizetype carriage = range.indexOf(carriageReturn);
    const qsizetype first = feed < 0 ? carriage : carriage < 0 ? feed : std::min(feed, carriage);
    return first < 0 ? end : from + first;
}

qsizetype LogText::append(QStringView added, QStringView more) {
    const qsizetype firstChanged = segmentCount() - 1;
    qsizetype i = m_text.size();
    m_text.append(added);
    m_text.append(more);
    const QChar* text = m_text.constData();
    const qsizetype size = m_text.size();
    while (i < size) {
        const qsizetype segmentBegin = m_starts.back();
        const qsizetype limit = std::min(size, segmentBegin + maxSegmentCharacters);
        const qsizetype at = nextBreak(i, limit);
        if (at < limit) {
            i = at + 1;
            if (text[at] == lineFeed && at > 0 && text[at - 1] == carriageReturn) {
                // The second half of a pair: the line, and perhaps a segment, start after it.
                if (m_lineStart == at)
                    m_lineStart = at + 1;
                if (m_starts.back() == at)
                    m_starts.back() = at + 1;
                continue;
            }
            m_lineStart = at + 1;
            if (++m_endedLines >= maxSegmentLines) {
                m_starts.push_back(at + 1);
                m_endedLines = 0;
            }
            continue;
        }
        if (limit == size)
            break;
        // The segment is full and the character at limit would not fit: cut where the last
        // line began, else after the last space in its second half, else at limit itself
        // without parting a surrogate pair.
        qsizetype cut = limit;
        const qsizetype secondHalf = segmentBegin + maxSegmentCharacters / 2;
        const QStringView half = QStringView(m_text).sliced(secondHalf, limit - secondHalf);
        // Qt looks backwards one character at a time but forwards many at once: a run without
        // a space, a flood's usual text, is ruled out by the faster search first.
        const qsizetype space =
            m_lineStart > segmentBegin || !half.contains(u' ') ? -1 : half.lastIndexOf(u' ');
        if (m_lineStart > segmentBegin)
            cut = m_lineStart;
        else if (space >= 0)
            cut = secondHalf + space + 1;
        else if (text[limit].isLowSurrogate() && text[limit - 1].isHighSurrogate())
            cut = limit - 1;
        m_starts.push_back(cut);
        m_endedLines = 0;
        m_lineStart = cut;
        i = limit;
    }
    return firstChanged;
}

qsizetype LogText::segmentEnd(qsizetype segment) const {
    return segment + 1 < segmentCount() ? segmentStart(segment + 1) : m_text.size();
}

qsizetype LogText::segmentAt(qsizetype position) const {
    const auto after = std::upper_bound(m_starts.begin(), m_starts.end(), position);
    return std::max<qsizetype>(0, qsizetype(after - m_starts.begin()) - 1);
}

std::vector<LogText::Piece> LogText::pieces(qsizetype segment) const {
    std::vector<Piece> found;
    forEachPiece(segment, [&found](const Piece& piece) { found.push_back(piece); });
    return found;
}

qsizetype LogText::lineStart(qsizetype position) const {
    position = caretPosition(position);
    while (position > 0 && !isBreak(position - 1))
        --position;
    return position;
}

qsizetype LogText::lineEnd(qsizetype position) const {
    position = caretPosition(position);
    while (position < m_text.size() && !isBreak(position))
        ++position;
    return position;
}

qsizetype LogText::caretPosition(qsizetype position) const {
    position = std::clamp<qsizetype>(position, 0, m_text.size());
    if (position > 0 && position < m_text.size() && m_text[position - 1] == carriageReturn &&
        m_text[position] == lineFeed)
        return position + 1;
    return position;
}

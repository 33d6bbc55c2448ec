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
    m_afterSpace = -1;
}

bool LogText::isBreak(qsizetype position) const {
    const QChar c = m_text[position];
    return c == carriageReturn || c == lineFeed;
}

qsizetype LogText::append(QStringView added) {
    const qsizetype firstChanged = segmentCount() - 1;
    const qsizetype from = m_text.size();
    m_text.append(added);
    const QChar* text = m_text.constData();
    for (qsizetype i = from; i < m_text.size(); ++i) {
        const QChar c = text[i];
        if (c == lineFeed && i > 0 && text[i - 1] == carriageReturn) {
            // The second half of a pair: the line, and perhaps a segment, start after it.
            if (m_lineStart == i)
                m_lineStart = i + 1;
            if (m_starts.back() == i)
                m_starts.back() = i + 1;
            continue;
        }
        if (c == carriageReturn || c == lineFeed) {
            m_lineStart = i + 1;
            m_afterSpace = -1;
            if (++m_endedLines >= maxSegmentLines) {
                m_starts.push_back(i + 1);
                m_endedLines = 0;
            }
            continue;
        }
        const qsizetype segmentBegin = m_starts.back();
        if (i - segmentBegin >= maxSegmentCharacters) {
            qsizetype cut = i;
            if (m_lineStart > segmentBegin)
                cut = m_lineStart;
            else if (m_afterSpace > segmentBegin + maxSegmentCharacters / 2)
                cut = m_afterSpace;
            else if (text[i].isLowSurrogate() && text[i - 1].isHighSurrogate())
                cut = i - 1;
            m_starts.push_back(cut);
            m_endedLines = 0;
            m_lineStart = cut;
            if (m_afterSpace <= cut)
                m_afterSpace = -1;
        }
        if (c == u' ')
            m_afterSpace = i + 1;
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
    const qsizetype end = segmentEnd(segment);
    qsizetype start = segmentStart(segment);
    for (qsizetype i = start; i < end; ++i) {
        if (!isBreak(i))
            continue;
        found.push_back({start, i});
        if (m_text[i] == carriageReturn && i + 1 < m_text.size() && m_text[i + 1] == lineFeed)
            ++i;
        start = i + 1;
    }
    // What follows the last line break is a line of this segment unless the next segment
    // starts there.
    if (start < end || segment + 1 == segmentCount())
        found.push_back({start, end});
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

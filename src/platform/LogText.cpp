// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/LogText.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr QChar carriageReturn = u'\r';
constexpr QChar lineFeed = u'\n';

// A stretch of Latin-1 this short that follows wide text is kept wide with it: text that mixes
// scripts would otherwise make a block of every word, each costing more than it saves.
constexpr qsizetype minNarrowRun = 256;

// Where the characters from `from` on stop fitting in one byte: looked for four at a time, by
// the high byte that only the others have.
qsizetype latin1End(QStringView text, qsizetype from) {
    const char16_t* in = text.utf16();
    const qsizetype size = text.size();
    qsizetype at = from;
    for (std::uint64_t word = 0; at + 4 <= size; at += 4) {
        std::memcpy(&word, in + at, sizeof word);
        if (word & 0xFF00FF00FF00FF00)
            break;
    }
    while (at < size && in[at] <= 0xFF)
        ++at;
    return at;
}

qsizetype wideEnd(QStringView text, qsizetype from) {
    while (from < text.size() && text[from].unicode() > 0xFF)
        ++from;
    return from;
}

void appendNarrowed(QByteArray& narrow, QStringView text) {
    const qsizetype before = narrow.size();
    narrow.resize(before + text.size());
    char* out = narrow.data() + before;
    const char16_t* in = text.utf16();
    // A loop the compiler vectorises.
    for (qsizetype i = 0; i < text.size(); ++i)
        out[i] = char(in[i]);
}

// The first CR or LF of a run, or -1: the second search only goes as far as the first found.
qsizetype firstBreak(QLatin1StringView run) {
    const char* data = run.data();
    const auto* feed = static_cast<const char*>(std::memchr(data, '\n', std::size_t(run.size())));
    const qsizetype feedAt = feed ? feed - data : run.size();
    const auto* carriage = static_cast<const char*>(std::memchr(data, '\r', std::size_t(feedAt)));
    return carriage ? carriage - data : feed ? feedAt : -1;
}

qsizetype firstBreak(QStringView run) {
    const qsizetype feed = run.indexOf(lineFeed);
    const qsizetype carriage = run.first(feed < 0 ? run.size() : feed).indexOf(carriageReturn);
    return carriage >= 0 ? carriage : feed;
}

// The last space of a run, or -1. Backwards searches go one character at a time, forwards ones
// many at once: a run without a space, a flood's usual text, is ruled out by the faster one.
qsizetype lastSpaceIn(QLatin1StringView run) {
    if (!std::memchr(run.data(), ' ', std::size_t(run.size())))
        return -1;
    return QByteArrayView(run.data(), run.size()).lastIndexOf(' ');
}

qsizetype lastSpaceIn(QStringView run) {
    return run.contains(u' ') ? run.lastIndexOf(u' ') : -1;
}

} // namespace

LogText::LogText() {
    clear();
}

void LogText::clear() {
    m_blocks.clear();
    m_size = 0;
    m_starts.assign(1, 0);
    m_broken.assign(1, false);
    m_lineStart = 0;
    m_endedLines = 0;
}

qsizetype LogText::blockAt(qsizetype position) const {
    // Most of what is asked is near the end: the last lines, what was just added.
    if (position >= m_blocks.back().start)
        return qsizetype(m_blocks.size()) - 1;
    const auto after = std::upper_bound(
        m_blocks.begin(), m_blocks.end(), position,
        [](qsizetype at, const Block& block) { return at < block.start; });
    return qsizetype(after - m_blocks.begin()) - 1;
}

template <typename Visit>
void LogText::forEachRun(qsizetype from, qsizetype to, Visit visit) const {
    for (auto b = std::size_t(from < to ? blockAt(from) : 0); from < to; ++b) {
        const Block& block = m_blocks[b];
        const qsizetype end = std::min(to, block.start + block.size());
        const qsizetype offset = from - block.start;
        const bool goOn =
            block.wide ? visit(from, QStringView(block.text).sliced(offset, end - from))
                       : visit(from, QLatin1StringView(block.narrow.constData() + offset,
                                                       end - from));
        if (!goOn)
            return;
        from = end;
    }
}

QChar LogText::at(qsizetype position) const {
    const Block& block = m_blocks[std::size_t(blockAt(position))];
    const qsizetype offset = position - block.start;
    return block.wide ? block.text[offset] : QLatin1Char(block.narrow[offset]);
}

QString LogText::mid(qsizetype from, qsizetype length) const {
    from = std::clamp<qsizetype>(from, 0, m_size);
    const qsizetype to = length < 0 ? m_size : std::min(m_size, from + length);
    QString part;
    part.reserve(to - from);
    forEachRun(from, to, [&part](qsizetype, auto run) {
        part.append(run);
        return true;
    });
    return part;
}

LogText::Block& LogText::blockFor(bool wide) {
    if (m_blocks.empty() || m_blocks.back().wide != wide) {
        if (!m_blocks.empty()) {
            // It gains nothing more: give back what it grew into.
            m_blocks.back().narrow.squeeze();
            m_blocks.back().text.squeeze();
        }
        m_blocks.push_back({m_size, wide, {}, {}});
    }
    return m_blocks.back();
}

void LogText::store(QStringView part) {
    qsizetype i = 0;
    while (i < part.size()) {
        const qsizetype narrowEnd = latin1End(part, i);
        const bool wide = narrowEnd == i;
        const QStringView run = part.sliced(i, (wide ? wideEnd(part, i) : narrowEnd) - i);
        if (wide || (!m_blocks.empty() && m_blocks.back().wide && run.size() < minNarrowRun))
            blockFor(true).text.append(run);
        else
            appendNarrowed(blockFor(false).narrow, run);
        m_size += run.size();
        i += run.size();
    }
}

bool LogText::isBreak(qsizetype position) const {
    const QChar c = at(position);
    return c == carriageReturn || c == lineFeed;
}

qsizetype LogText::nextBreak(qsizetype from, qsizetype end) const {
    qsizetype found = end;
    forEachRun(from, end, [&found](qsizetype start, auto run) {
        const qsizetype at = firstBreak(run);
        if (at >= 0)
            found = start + at;
        return at < 0;
    });
    return found;
}

qsizetype LogText::lastSpace(qsizetype from, qsizetype to) const {
    qsizetype found = -1;
    forEachRun(from, to, [&found](qsizetype start, auto run) {
        const qsizetype at = lastSpaceIn(run);
        if (at >= 0)
            found = start + at;
        return true;
    });
    return found;
}

qsizetype LogText::append(std::initializer_list<QStringView> parts) {
    const qsizetype firstChanged = segmentCount() - 1;
    qsizetype i = m_size;
    for (const QStringView part : parts)
        store(part);
    const qsizetype size = m_size;
    while (i < size) {
        const qsizetype segmentBegin = m_starts.back();
        const qsizetype limit = std::min(size, segmentBegin + maxSegmentCharacters);
        const qsizetype at = nextBreak(i, limit);
        if (at < limit) {
            i = at + 1;
            if (this->at(at) == lineFeed && at > 0 && this->at(at - 1) == carriageReturn) {
                // The second half of a pair: the line, and perhaps a segment, start after it.
                if (m_lineStart == at)
                    m_lineStart = at + 1;
                if (m_starts.back() == at)
                    m_starts.back() = at + 1;
                else
                    m_broken.back() = true;
                continue;
            }
            m_broken.back() = true;
            m_lineStart = at + 1;
            if (++m_endedLines >= maxSegmentLines) {
                m_starts.push_back(at + 1);
                m_broken.push_back(false);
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
        const qsizetype space = m_lineStart > segmentBegin
                                    ? -1
                                    : lastSpace(segmentBegin + maxSegmentCharacters / 2, limit);
        if (m_lineStart > segmentBegin)
            cut = m_lineStart;
        else if (space >= 0)
            cut = space + 1;
        else if (this->at(limit).isLowSurrogate() && this->at(limit - 1).isHighSurrogate())
            cut = limit - 1;
        m_starts.push_back(cut);
        m_broken.push_back(false);
        m_endedLines = 0;
        m_lineStart = cut;
        i = limit;
    }
    return firstChanged;
}

qsizetype LogText::segmentEnd(qsizetype segment) const {
    return segment + 1 < segmentCount() ? segmentStart(segment + 1) : m_size;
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
    while (position < m_size && !isBreak(position))
        ++position;
    return position;
}

qsizetype LogText::caretPosition(qsizetype position) const {
    position = std::clamp<qsizetype>(position, 0, m_size);
    if (position > 0 && position < m_size && at(position - 1) == carriageReturn &&
        at(position) == lineFeed)
        return position + 1;
    return position;
}

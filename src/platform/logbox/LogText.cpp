// SPDX-License-Identifier: GPL-3.0-or-later
// The log's text: kept in blocks, cut into segments, added to whole or not at all.
#include "platform/logbox/LogText.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(Q_OS_LINUX)
#include <sys/mman.h>
// The blocks a flood will open next are given their pages on a thread of their own.
#define TANDAVOX_READY_BLOCKS 1
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

namespace {

constexpr QChar carriageReturn = u'\r';
constexpr QChar lineFeed = u'\n';

// A stretch of Latin-1 this short that follows wide text is kept wide with it: text that mixes
// scripts would otherwise make a block of every word, each costing more than it saves.
constexpr qsizetype minNarrowRun = 256;
// Nor, wherever it goes in, until this much Latin-1 has followed the last wide character: lines
// go in one at a time, and one emoji made the rest of its block, 64 KiB of chat, two bytes a
// character. A block opened sooner cost more than it saved where such characters come every
// few lines.
constexpr qsizetype narrowAgainAfter = 1024;

// Whether a run of Latin-1 of this length, after this much Latin-1 that went in wide, goes in
// a narrow block.
bool narrowsAgain(qsizetype run, qsizetype latinBefore) {
    return run >= minNarrowRun || run + latinBefore >= narrowAgainAfter;
}

// A block is given all its room at once and never grows: growing one string for the whole log
// copied it again at every step.
constexpr qsizetype blockCapacity = 64 * 1024;
// What a block costs beside its characters: the string's header, the allocator's own, and its
// entry among the blocks.
constexpr qint64 blockOverhead = 112;

// Where an append is about to allocate: a test can make it fail there.
void allocating() {
    int& left = LogText::allocationsBeforeFailure;
    if (left >= 0 && left-- == 0)
        throw std::bad_alloc();
}

// Makes the pages of memory that a long stretch is about to be written into present at once,
// where the system can: a page of new memory faulted in as it is first written cost more than
// copying the characters into it, a megabyte of Cyrillic 0.3 ms of the 1.5 ms its append took.
// The pages are the block's own, already allocated, and keep what they hold; short stretches,
// most chat, are left to fault as they are written.
void makePresent(void* start, qsizetype bytes) {
#if defined(Q_OS_LINUX) && defined(MADV_POPULATE_WRITE)
    constexpr qsizetype worthIt = 16 * 1024;
    constexpr std::uintptr_t pageMask = 4096 - 1;
    if (bytes < worthIt)
        return;
    const auto from = (reinterpret_cast<std::uintptr_t>(start) + pageMask) & ~pageMask;
    const auto to = (reinterpret_cast<std::uintptr_t>(start) + std::uintptr_t(bytes)) & ~pageMask;
    // Nothing is lost where the system does not know the request: the pages fault as before.
    if (to > from)
        (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
    Q_UNUSED(start);
    Q_UNUSED(bytes);
#endif
}

bool fitsLatin1(QChar c) {
    return c.unicode() <= 0xFF;
}

// Narrows the characters from `from` on into out while they fit in one byte, at most `room` of
// them, and returns where it stopped.
qsizetype narrowLatin1(QStringView text, qsizetype from, qsizetype room, char* out) {
    const qsizetype end = from + std::min(room, text.size() - from);
    qsizetype at = from;
#if defined(__SSE2__)
    // Sixteen at a time: the high bytes of all of them together are zero, and packing keeps
    // the low ones.
    const auto* in = reinterpret_cast<const __m128i*>(text.utf16() + from);
    const __m128i highBytes = _mm_set1_epi16(std::int16_t(0xFF00));
    for (; at + 16 <= end; at += 16, in += 2, out += 16) {
        const __m128i low = _mm_loadu_si128(in);
        const __m128i high = _mm_loadu_si128(in + 1);
        const __m128i wide = _mm_and_si128(_mm_or_si128(low, high), highBytes);
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(wide, _mm_setzero_si128())) != 0xFFFF)
            break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(low, high));
    }
#endif
    for (; at < end && fitsLatin1(text[at]); ++at)
        *out++ = char(text[at].unicode());
    return at;
}

// Where the characters from `from` on stop being of the same width, narrow or wide, as the
// first of them, looking at most `room` of them.
qsizetype sameWidthEnd(QStringView text, qsizetype from, qsizetype room) {
    const qsizetype end = from + std::min(room, text.size() - from);
    const bool narrow = fitsLatin1(text[from]);
    while (from < end && fitsLatin1(text[from]) == narrow)
        ++from;
    return from;
}

// Where the characters from `from` on stop going into a wide block, looking at most `room` of
// them: at the first run of Latin-1 long enough for a narrow block of its own, counting with a
// run at `from` the latinBefore characters of Latin-1 just before it. Text that mixes scripts
// went in a word at a time, each a step of its own.
qsizetype wideEnd(QStringView text, qsizetype from, qsizetype room, qsizetype latinBefore) {
    const qsizetype end = from + std::min(room, text.size() - from);
    const char16_t* data = text.utf16();
    qsizetype at = from;
    while (at < end) {
#if defined(__SSE2__)
        // Eight characters at a time while each eight hold one that does not fit in Latin-1:
        // a long enough run of Latin-1 holds eight that all do.
        const __m128i highBytes = _mm_set1_epi16(std::int16_t(0xFF00));
        while (at + 8 <= end) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
            const __m128i high = _mm_and_si128(units, highBytes);
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) == 0xFFFF)
                break;
            at += 8;
        }
#endif
        if (at >= end)
            break;
        if (!fitsLatin1(text[at])) {
            ++at;
            continue;
        }
        // The run may have begun in the eight stepped over.
        qsizetype runStart = at;
        while (runStart > from && fitsLatin1(text[runStart - 1]))
            --runStart;
        const qsizetype narrowEnd = sameWidthEnd(text, runStart, narrowAgainAfter);
        if (narrowsAgain(narrowEnd - runStart, runStart == from ? latinBefore : 0))
            return runStart;
        at = std::min(narrowEnd, end);
    }
    return end;
}

// The first CR or LF of a run, or -1. Lines of chat are a few dozen characters: both are looked
// for in one pass, sixteen bytes (or eight characters) at a time, where two searches of the
// whole run each cost more in setting out than in looking.
qsizetype firstBreak(QLatin1StringView run) {
    const char* data = run.data();
    const qsizetype size = run.size();
    qsizetype at = 0;
#if defined(__SSE2__)
    const __m128i carriage = _mm_set1_epi8('\r');
    const __m128i feed = _mm_set1_epi8('\n');
    // Past the length of a line of chat, a run without a break is what a flood's long line is
    // made of, which the C library's searches go through faster.
    constexpr qsizetype lineLength = 128;
    for (; at + 16 <= std::min(size, lineLength); at += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        const int found = _mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, carriage), _mm_cmpeq_epi8(bytes, feed)));
        if (found != 0)
            return at + std::countr_zero(unsigned(found));
    }
    if (at + 16 <= size) {
        const char* rest = data + at;
        const auto length = std::size_t(size - at);
        const auto* feedAt = static_cast<const char*>(std::memchr(rest, '\n', length));
        const auto* carriageAt = static_cast<const char*>(
            std::memchr(rest, '\r', feedAt ? std::size_t(feedAt - rest) : length));
        const char* first = carriageAt ? carriageAt : feedAt;
        return first ? first - data : -1;
    }
#endif
    for (; at < size; ++at) {
        if (data[at] == '\r' || data[at] == '\n')
            return at;
    }
    return -1;
}

qsizetype firstBreak(QStringView run) {
    const char16_t* data = run.utf16();
    const qsizetype size = run.size();
    qsizetype at = 0;
#if defined(__SSE2__)
    const __m128i carriage = _mm_set1_epi16(u'\r');
    const __m128i feed = _mm_set1_epi16(u'\n');
    for (; at + 8 <= size; at += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        const int found = _mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi16(units, carriage), _mm_cmpeq_epi16(units, feed)));
        if (found != 0)
            return at + std::countr_zero(unsigned(found)) / 2;
    }
#endif
    for (; at < size; ++at) {
        if (data[at] == u'\r' || data[at] == u'\n')
            return at;
    }
    return -1;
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

#if defined(TANDAVOX_READY_BLOCKS)

// A flood opens one block after another, and the pages of each were faulted in as its text went
// in: in a flood of Cyrillic a quarter of the window's time. As an append that opened blocks
// ends, as many blocks as it filled are allocated for the next one, of the width it opened last,
// at most maxBlocks and a sixteenth of the text, and a thread of their own makes their pages
// present while the window goes on. A block opened when none is ready is allocated then, as
// before. They are the log's memory and counted in what it holds. Only the log's own thread
// allocates or frees them; the other only faults their pages in, and sleeps while it has none
// to fault.
class LogText::Ready {
public:
    static constexpr qsizetype maxBlocks = 16;

    Ready() {
        // Every block it holds fits in either list without the list growing.
        m_pending.reserve(2 * maxBlocks);
        m_present.reserve(2 * maxBlocks);
    }
    ~Ready() {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_work.notify_one();
        if (m_thread.joinable())
            m_thread.join();
    }

    // How many blocks of a width an append of this many characters leaves ready, in a log that
    // then holds textBytes of text: as many as it filled, and no more than a sixteenth of the
    // text, so that what is made ready takes little of the memory the log may have.
    static qsizetype wantedAfter(qsizetype characters, qint64 textBytes, bool wide) {
        const qint64 share = textBytes / 16 / (wide ? 2 * blockCapacity : blockCapacity);
        return std::min(
            {maxBlocks, (characters + blockCapacity - 1) / blockCapacity, qsizetype(share)});
    }
    qsizetype count(bool wide) const { return m_count[wide]; }
    qint64 heldBytes() const {
        return m_count[1] * (2 * blockCapacity + blockOverhead) +
               m_count[0] * (blockCapacity + blockOverhead);
    }

    // Gives block the text of a ready block of its width whose pages are present, if there is
    // one.
    bool take(Block& block) {
        if (m_count[block.wide] == 0)
            return false;
        const std::lock_guard lock(m_mutex);
        const auto found = std::ranges::find(m_present, block.wide, &Block::wide);
        if (found == m_present.end())
            return false;
        block.text = std::move(found->text);
        block.narrow = std::move(found->narrow);
        block.present = true;
        m_present.erase(found);
        --m_count[block.wide];
        return true;
    }

    // Holds count blocks of this width, and none of the other. Where there is no memory for
    // them, fewer.
    void want(bool wide, qsizetype count) noexcept {
        std::unique_lock lock(m_mutex);
        const auto otherWidth = [wide](const Block& block) {
            return block.wide != wide;
        };
        // Those the other thread holds now come back later, and go then.
        m_count[!wide] -=
            std::erase_if(m_pending, otherWidth) + std::erase_if(m_present, otherWidth);
        lock.unlock();
        bool added = false;
        try {
            while (m_count[wide] < count) {
                Block block{0, wide, {}, {}};
                if (wide)
                    block.text.reserve(blockCapacity);
                else
                    block.narrow.reserve(blockCapacity);
                if (!m_thread.joinable())
                    m_thread = std::thread([this] { run(); });
                lock.lock();
                m_pending.push_back(std::move(block));
                lock.unlock();
                ++m_count[wide];
                added = true;
            }
        } catch (...) {
            // Without memory or a thread for them, the blocks are allocated as they are opened.
            if (lock.owns_lock())
                lock.unlock();
        }
        if (added)
            m_work.notify_one();
    }

private:
    static void makeAllPresent(Block& block) {
        char* const data =
            block.wide ? reinterpret_cast<char*>(block.text.data()) : block.narrow.data();
        const qsizetype bytes = block.wide ? 2 * blockCapacity : blockCapacity;
        // The block is empty: what its room holds is no text yet.
        for (qsizetype at = 0; at < bytes; at += 4096)
            static_cast<volatile char*>(data)[at] = 0;
    }

    void run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_work.wait(lock, [this] { return m_stopping || !m_pending.empty(); });
            if (m_stopping)
                return;
            Block block = std::move(m_pending.back());
            m_pending.pop_back();
            lock.unlock();
            makeAllPresent(block);
            lock.lock();
            m_present.push_back(std::move(block));
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_work;
    // Blocks whose pages are yet to be faulted in, and blocks whose pages are present.
    std::vector<Block> m_pending;
    std::vector<Block> m_present;
    bool m_stopping = false;
    // How many of each width it holds, wherever they are; read and written by the log's thread.
    qsizetype m_count[2] = {0, 0};
    std::thread m_thread;
};

#else

// Elsewhere blocks are allocated as they are opened.
class LogText::Ready {
public:
    static qsizetype wantedAfter(qsizetype, qint64, bool) { return 0; }
    qsizetype count(bool) const { return 0; }
    qint64 heldBytes() const { return 0; }
    bool take(Block&) { return false; }
    void want(bool, qsizetype) noexcept {}
};

#endif

LogText::LogText()
    : m_ready(std::make_unique<Ready>()) {
    clear();
}

LogText::~LogText() = default;

void LogText::clear() {
    m_blocks.clear();
    m_size = 0;
    m_starts.assign(1, 0);
    m_broken.assign(1, false);
    m_lineStart = 0;
    m_endedLines = 0;
    m_latinTail = 0;
    m_wideSize = 0;
}

qsizetype LogText::searchBlock(qsizetype position) const {
    const auto after =
        std::upper_bound(m_blocks.begin(), m_blocks.end(), position,
                         [](qsizetype at, const Block& block) { return at < block.start; });
    m_lastBlock = std::size_t(after - m_blocks.begin()) - 1;
    return qsizetype(m_lastBlock);
}

template <typename Visit>
void LogText::forEachRun(qsizetype from, qsizetype to, Visit visit) const {
    for (auto b = std::size_t(from < to ? blockAt(from) : 0); from < to; ++b) {
        const Block& block = m_blocks[b];
        const qsizetype end = std::min(to, block.start + block.size());
        const qsizetype offset = from - block.start;
        const bool goOn =
            block.wide
                ? visit(from, QStringView(block.text).sliced(offset, end - from))
                : visit(from, QLatin1StringView(block.narrow.constData() + offset, end - from));
        if (!goOn)
            return;
        from = end;
    }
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

LogText::Part LogText::part(qsizetype from, qsizetype length) const {
    Part taken;
    taken.m_from = std::clamp<qsizetype>(from, 0, m_size);
    taken.m_to = length < 0 ? m_size : std::min(m_size, taken.m_from + length);
    if (taken.m_from == taken.m_to)
        return taken;
    // Blocks are shared: an append to the last one leaves this copy of it as it was.
    const auto first = std::size_t(blockAt(taken.m_from));
    const auto last = std::size_t(blockAt(taken.m_to - 1));
    taken.m_blocks.assign(m_blocks.begin() + std::ptrdiff_t(first),
                          m_blocks.begin() + std::ptrdiff_t(last) + 1);
    const qsizetype segments = segmentAt(taken.m_to - 1) - segmentAt(taken.m_from) + 1;
    taken.m_mostBreaks = std::min(taken.size(), segments * maxSegmentLines);
    return taken;
}

// A block that gains nothing more gives back the room it did not use as soon as the next one
// is opened: text that changes width every few hundred characters opened a block for each
// stretch, and a line of a megabyte held hundreds of megabytes of room until it was all in.
// It is copied into room of its own size rather than cut down in place, which the C library
// does for a large block by whole pages: the room it leaves is what the next block takes.
// Only that room is lost where there is no memory to copy the block into.
void LogText::giveBackRoom(Block& block) noexcept {
    if (block.size() == blockCapacity)
        return;
    try {
        if (block.wide)
            block.text = QString(block.text.constData(), block.text.size());
        else
            block.narrow = QByteArray(block.narrow.constData(), block.narrow.size());
    } catch (const std::bad_alloc&) {
    }
}

LogText::Block& LogText::blockFor(bool wide) {
    if (m_blocks.empty() || m_blocks.back().wide != wide ||
        m_blocks.back().size() == blockCapacity) {
        if (!m_blocks.empty())
            giveBackRoom(m_blocks.back());
        allocating();
        m_blocks.push_back({m_size, wide, {}, {}});
        allocating();
        // A block made ready ahead has its room already; any other is given it now.
        Block& opened = m_blocks.back();
        if (!m_ready->take(opened)) {
            if (wide)
                opened.text.reserve(blockCapacity);
            else
                opened.narrow.reserve(blockCapacity);
        }
    }
    return m_blocks.back();
}

void LogText::store(QStringView part) {
    qsizetype i = 0;
    while (i < part.size()) {
        // A short stretch of Latin-1 after wide text goes on in the wide block.
        const bool wide =
            !fitsLatin1(part[i]) ||
            (!m_blocks.empty() && m_blocks.back().wide && m_blocks.back().size() < blockCapacity &&
             !narrowsAgain(sameWidthEnd(part, i, narrowAgainAfter) - i, m_latinTail));
        Block& block = blockFor(wide);
        const qsizetype room = blockCapacity - block.size();
        qsizetype end = 0;
        allocating();
        if (wide) {
            end = wideEnd(part, i, room, m_latinTail);
            // Room for all of it was reserved as the block was opened.
            if (!block.present)
                makePresent(block.text.data() + block.text.size(), 2 * (end - i));
            block.text.append(part.sliced(i, end - i));
            m_wideSize += end - i;
            qsizetype lastWide = end;
            while (lastWide > i && fitsLatin1(part[lastWide - 1]))
                --lastWide;
            m_latinTail = lastWide > i ? end - lastWide : m_latinTail + (end - i);
        } else {
            const qsizetype before = block.narrow.size();
            block.narrow.resize(before + std::min(room, part.size() - i));
            if (!block.present)
                makePresent(block.narrow.data() + before, block.narrow.size() - before);
            end = narrowLatin1(part, i, room, block.narrow.data() + before);
            block.narrow.truncate(before + (end - i));
            m_latinTail += end - i;
        }
        m_size += end - i;
        i = end;
    }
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

LogText::Mark LogText::mark() const {
    return {m_blocks.size(), m_blocks.empty() ? 0 : m_blocks.back().size(),
            m_size,          m_starts.size(),
            m_starts.back(), m_broken.back(),
            m_lineStart,     m_endedLines,
            m_latinTail,     m_wideSize};
}

// Nothing here allocates: the blocks and segments added are dropped from the ends of their
// vectors, and the last block that was there is cut back to its old size, which for a string
// of its own only sets its length.
void LogText::rollBack(const Mark& mark) noexcept {
    while (m_blocks.size() > mark.blocks)
        m_blocks.pop_back();
    if (!m_blocks.empty()) {
        Block& last = m_blocks.back();
        if (last.wide)
            last.text.truncate(mark.lastBlockSize);
        else
            last.narrow.truncate(mark.lastBlockSize);
    }
    m_size = mark.size;
    // Each on its own: the second of a pair of additions may be the one that failed.
    m_starts.erase(m_starts.begin() + std::ptrdiff_t(mark.segments), m_starts.end());
    m_broken.erase(m_broken.begin() + std::ptrdiff_t(mark.segments), m_broken.end());
    m_starts.back() = mark.lastStart;
    m_broken.back() = mark.lastBroken;
    m_lineStart = mark.lineStart;
    m_endedLines = mark.endedLines;
    m_latinTail = mark.latinTail;
    m_wideSize = mark.wideSize;
}

qsizetype LogText::append(std::initializer_list<QStringView> parts) {
    const qsizetype firstChanged = segmentCount() - 1;
    const Mark before = mark();
    try {
        appendUnguarded(parts);
        // Only an append that filled more than a block asks for blocks ahead: chat a line at a
        // time opens one now and then, and neither needs them nor starts the thread.
        if (m_blocks.size() > before.blocks + 1)
            m_ready->want(m_blocks.back().wide,
                          Ready::wantedAfter(m_size - before.size, qint64(m_size) + m_wideSize,
                                             m_blocks.back().wide));
    } catch (...) {
        // Part of it may already be in: a failed append leaves the log as it was, so that
        // what runs out of memory ends the conversation without showing half a line.
        rollBack(before);
        throw;
    }
    return firstChanged;
}

namespace {

// How many more elements a vector of this size and capacity holds once it has taken added
// more, one at a time: none while they fit, else it has doubled until they do.
qint64 grownBy(std::size_t size, std::size_t capacity, qint64 added) {
    const auto needed = size + std::size_t(added);
    return needed <= capacity ? 0 : qint64(2 * needed - capacity);
}

} // namespace

qint64 LogText::heldBytes() const {
    // Every block but the last was cut to its size once it was full or ended; the last one
    // has all its room, the characters to come included.
    qint64 bytes = qint64(m_size) + qint64(m_wideSize) + qint64(m_blocks.size()) * blockOverhead;
    if (!m_blocks.empty()) {
        const Block& last = m_blocks.back();
        bytes += last.wide ? 2 * qint64(last.text.capacity() - last.text.size())
                           : qint64(last.narrow.capacity() - last.narrow.size());
    }
    bytes += qint64((m_blocks.capacity() - m_blocks.size()) * sizeof(Block));
    bytes += m_ready->heldBytes();
    bytes += qint64(m_starts.capacity() * sizeof(std::int64_t) + m_broken.capacity() / 8);
    return bytes;
}

qint64 LogText::appendedBytes(std::initializer_list<QStringView> parts) const {
    qsizetype characters = 0;
    bool wide = false;
    for (const QStringView part : parts) {
        characters += part.size();
        wide = wide || !QtPrivate::isLatin1(part);
    }
    if (characters == 0)
        return 0;
    // Counted wide where any of it is: Latin-1 that goes in narrow among it costs less.
    const Block* last = m_blocks.empty() ? nullptr : &m_blocks.back();
    wide = wide || (last && last->wide && !narrowsAgain(characters, m_latinTail));
    const qsizetype room = last && last->wide == wide ? blockCapacity - last->size() : 0;
    qint64 bytes = 0;
    if (characters > room) {
        const qint64 blocks = (characters - room + blockCapacity - 1) / blockCapacity;
        bytes += blocks * (blockCapacity * (wide ? 2 : 1) + blockOverhead);
        bytes += grownBy(m_blocks.size(), m_blocks.capacity(), blocks) * qint64(sizeof(Block));
        // And the blocks made ready after it.
        const qint64 textAfter = qint64(m_size) + m_wideSize + characters * (wide ? 2 : 1);
        const qsizetype ready =
            Ready::wantedAfter(characters, textAfter, wide) - m_ready->count(wide);
        if (ready > 0)
            bytes += ready * (blockCapacity * (wide ? 2 : 1) + blockOverhead);
    }
    // A segment ends after maxSegmentLines lines, or where one would pass maxSegmentCharacters,
    // which leaves it and the next more than that together. Any character may end a line:
    // counting the line breaks would cost a third of what the append itself does.
    const qint64 segments =
        characters / maxSegmentLines + characters / (maxSegmentCharacters / 2) + 2;
    bytes += grownBy(m_starts.size(), m_starts.capacity(), segments) * qint64(sizeof(std::int64_t));
    bytes += grownBy(m_broken.size(), m_broken.capacity(), segments) / 8;
    return bytes;
}

void LogText::appendUnguarded(std::initializer_list<QStringView> parts) {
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
            // A pair whose LF is in the segment too is taken at once: what the LF would have
            // done as its second half is that the line, and perhaps a segment, start after it.
            if (at + 1 < limit && this->at(at) == carriageReturn && this->at(at + 1) == lineFeed)
                i = at + 2;
            m_broken.back() = true;
            m_lineStart = i;
            if (++m_endedLines >= maxSegmentLines) {
                allocating();
                m_starts.push_back(i);
                allocating();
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
        allocating();
        m_starts.push_back(cut);
        allocating();
        m_broken.push_back(false);
        m_endedLines = 0;
        m_lineStart = cut;
        i = limit;
    }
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

// A line can span a thousand segments: the ones without a line break are stepped over whole,
// and only the segment where the line ends is looked through.
qsizetype LogText::lineStart(qsizetype position) const {
    position = caretPosition(position);
    qsizetype segment = segmentAt(position);
    for (qsizetype from = segmentStart(segment); position > from; --position) {
        if (breaksAt(position - 1))
            return position;
    }
    if (position == 0 || breaksAt(position - 1))
        return position;
    for (--segment; segment > 0 && !m_broken[std::size_t(segment)]; --segment) {
    }
    for (position = segmentEnd(segment); position > segmentStart(segment); --position) {
        if (breaksAt(position - 1))
            return position;
    }
    return position;
}

qsizetype LogText::lineEnd(qsizetype position) const {
    position = caretPosition(position);
    qsizetype segment = segmentAt(position);
    const qsizetype found = nextBreak(position, segmentEnd(segment));
    if (found < segmentEnd(segment) || found == m_size)
        return found;
    for (++segment; segment + 1 < segmentCount() && !m_broken[std::size_t(segment)]; ++segment) {
    }
    return nextBreak(segmentStart(segment), segmentEnd(segment));
}

qsizetype LogText::caretPosition(qsizetype position) const {
    position = std::clamp<qsizetype>(position, 0, m_size);
    if (position > 0 && position < m_size && at(position - 1) == carriageReturn &&
        at(position) == lineFeed)
        return position + 1;
    return position;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// LogCopy: the log's copied text, written out when a program asks for it.
#include "platform/logbox/LogCopy.h"

#include "platform/toolkit/TextBox.h"

#include <QStringConverter>

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

const QString plainText = QStringLiteral("text/plain");

qsizetype carriageReturnIn(QLatin1StringView run, qsizetype from) {
    const auto* found = static_cast<const char*>(
        std::memchr(run.data() + from, '\r', std::size_t(run.size() - from)));
    return found ? found - run.data() : -1;
}

qsizetype carriageReturnIn(QStringView run, qsizetype from) {
    return run.indexOf(u'\r', from);
}

char16_t unitAt(QLatin1StringView run, qsizetype at) {
    return char16_t(static_cast<unsigned char>(run[at].toLatin1()));
}

char16_t unitAt(QStringView run, qsizetype at) {
    return run[at].unicode();
}

// Goes through the runs of the part with every CR LF, lone CR and lone LF as one LF: stretch
// is given what lies between the carriage returns, and lineFeed is called for each one that
// stands for a break. A pair can be split between two runs.
template <typename Stretch, typename LineFeed>
void forEachStretch(const LogText::Part& part, Stretch stretch, LineFeed lineFeed) {
    bool afterCarriageReturn = false;
    part.forEachRun([&](auto run) {
        qsizetype from = 0;
        if (afterCarriageReturn && !run.isEmpty() && unitAt(run, 0) == u'\n')
            from = 1;
        afterCarriageReturn = false;
        while (from < run.size()) {
            const qsizetype at = carriageReturnIn(run, from);
            const qsizetype end = at < 0 ? run.size() : at;
            if (end > from)
                stretch(run.sliced(from, end - from));
            if (at < 0)
                break;
            lineFeed();
            from = at + 1;
            if (from == run.size())
                afterCarriageReturn = true;
            else if (unitAt(run, from) == u'\n')
                ++from;
        }
    });
}

bool isAscii(QLatin1StringView run) {
    const char* data = run.data();
    qsizetype at = 0;
#if defined(__SSE2__)
    for (; at + 16 <= run.size(); at += 16) {
        if (_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at))) != 0)
            return false;
    }
#endif
    for (; at < run.size(); ++at) {
        if (static_cast<unsigned char>(data[at]) >= 0x80)
            return false;
    }
    return true;
}

} // namespace

LogCopy::LogCopy(LogText::Part part)
    : m_part(std::move(part)) {
}

QStringList LogCopy::formats() const {
    return {plainText};
}

bool LogCopy::hasFormat(const QString& mimeType) const {
    return mimeType == plainText || mimeType == QLatin1StringView(TextBox::leastLengthFormat);
}

// The text is written into room made for it at once: appended a line at a time, ten million
// lines took a second to write out.
QString LogCopy::copiedText() const {
    // Every line break comes out as one character or none: the text is never longer.
    QString text(m_part.size(), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    const auto add = [&out](auto stretch) {
        if constexpr (std::is_same_v<decltype(stretch), QLatin1StringView>) {
            for (const char c : stretch)
                *out++ = static_cast<unsigned char>(c);
        } else {
            std::memcpy(out, stretch.utf16(), std::size_t(stretch.size()) * sizeof(char16_t));
            out += stretch.size();
        }
    };
    forEachStretch(m_part, add, [&out] { *out++ = u'\n'; });
    text.truncate(out - reinterpret_cast<char16_t*>(text.data()));
    return text;
}

QByteArray LogCopy::copiedUtf8() const {
    QByteArray bytes;
    qsizetype used = 0;
    // Room for at least this much more; ASCII, most of a log, needs no more than it started with.
    const auto room = [&](qsizetype more) {
        if (used + more > bytes.size())
            bytes.resize(std::max(used + more, bytes.size() + bytes.size() / 2));
        return bytes.data() + used;
    };
    bytes.resize(m_part.size());
    QStringEncoder utf8(QStringConverter::Utf8);
    const auto add = [&](auto stretch) {
        if constexpr (std::is_same_v<decltype(stretch), QLatin1StringView>) {
            char* out = room(2 * stretch.size());
            // Most of a log is ASCII, which UTF-8 keeps byte for byte.
            if (isAscii(stretch)) {
                std::memcpy(out, stretch.data(), std::size_t(stretch.size()));
                used += stretch.size();
                return;
            }
            for (const char c : stretch) {
                const auto latin1 = static_cast<unsigned char>(c);
                if (latin1 < 0x80) {
                    *out++ = c;
                } else {
                    *out++ = char(0xC0 | (latin1 >> 6));
                    *out++ = char(0x80 | (latin1 & 0x3F));
                }
            }
            used = out - bytes.data();
        } else {
            char* out = room(3 * stretch.size());
            used = utf8.appendToBuffer(out, stretch) - bytes.data();
        }
    };
    forEachStretch(m_part, add, [&] {
        *room(1) = '\n';
        ++used;
    });
    bytes.truncate(used);
    return bytes;
}

QVariant LogCopy::retrieveData(const QString& mimeType, QMetaType type) const {
    if (mimeType == QLatin1StringView(TextBox::leastLengthFormat))
        return QByteArray::number(leastLength());
    if (mimeType != plainText)
        return {};
    // The clipboard of X asks for bytes: written as UTF-8 at once, the text takes no UTF-16
    // copy of twice its size on the way.
    if (type.id() == QMetaType::QByteArray)
        return copiedUtf8();
    return copiedText();
}

#include "moc_LogCopy.cpp"

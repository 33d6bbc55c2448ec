// SPDX-License-Identifier: GPL-3.0-or-later
// The decoding of the peer's bytes: UTF-8, else Windows-1252.
#include "platform/endpoint/WireDecoder.h"

#include <QtEndian>

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Windows-1252 from 0x80 to 0x9F; the five bytes it leaves undefined keep their own value.
constexpr char16_t windows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char16_t windows1252(unsigned char byte) {
    return byte >= 0x80 && byte < 0xA0 ? windows1252High[byte - 0x80] : char16_t(byte);
}

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The length of the sequence a lead byte starts, or 0 when it cannot start one.
int sequenceLength(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// The second byte is narrower than a plain continuation after some lead bytes: this rules out
// overlong forms, surrogates and values above U+10FFFF.
bool validSecondByte(unsigned char lead, unsigned char second) {
    switch (lead) {
    case 0xE0:
        return second >= 0xA0 && second <= 0xBF;
    case 0xED:
        return second >= 0x80 && second <= 0x9F;
    case 0xF0:
        return second >= 0x90 && second <= 0xBF;
    case 0xF4:
        return second >= 0x80 && second <= 0x8F;
    default:
        return isContinuation(second);
    }
}

enum class Sequence { Valid, Invalid, CutOff };

Sequence checkSequence(const unsigned char* at, qsizetype available, int length) {
    for (int i = 1; i < length; ++i) {
        if (i >= available)
            return Sequence::CutOff;
        const bool ok = i == 1 ? validSecondByte(at[0], at[1]) : isContinuation(at[i]);
        if (!ok)
            return Sequence::Invalid;
    }
    return Sequence::Valid;
}

char32_t codePoint(const unsigned char* at, int length) {
    char32_t value = at[0] & (0x7F >> length);
    for (int i = 1; i < length; ++i)
        value = (value << 6) | (at[i] & 0x3F);
    return value;
}

// Widens the ASCII bytes from `from` on into out, and returns where they end.
qsizetype widenAscii(const unsigned char* in, qsizetype from, qsizetype size, char16_t* out) {
    qsizetype at = from;
#if defined(__SSE2__)
    // Sixteen bytes at a time: the high bit that only the others have stops the run, and the
    // bytes are widened by interleaving them with zeros.
    const __m128i zero = _mm_setzero_si128();
    for (; at + 16 <= size; at += 16, out += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at));
        if (_mm_movemask_epi8(bytes) != 0)
            break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(bytes, zero));
    }
#endif
    for (; at < size && in[at] < 0x80; ++at)
        *out++ = in[at];
    return at;
}

// Decodes the valid two- and three-byte sequences from `from` on into out, with the short runs
// of ASCII between them (the spaces between words), and returns where they end: at a longer
// run of ASCII, which is widened many bytes at a time, at anything else, or at a sequence cut
// off by the end, which the general path then looks at.
qsizetype decodeCommonSequences(const unsigned char* in, qsizetype from, qsizetype size,
                                char16_t*& out) {
    constexpr int shortAsciiRun = 16;
    qsizetype at = from;
    int ascii = 0;
    while (at < size) {
        // Two two-byte sequences at once, as Cyrillic, Greek and Hebrew words are made of:
        // lead bytes 110xxxxx above C1, continuations 10xxxxxx.
        if (at + 4 <= size) {
            std::uint32_t four = 0;
            std::memcpy(&four, in + at, 4);
            four = qFromLittleEndian(four);
            if ((four & 0xC0E0C0E0u) == 0x80C080C0u && (four & 0x1Eu) != 0 &&
                (four & 0x1E0000u) != 0) {
                out[0] = char16_t(((four & 0x1F) << 6) | ((four >> 8) & 0x3F));
                out[1] = char16_t((((four >> 16) & 0x1F) << 6) | ((four >> 24) & 0x3F));
                out += 2;
                at += 4;
                ascii = 0;
                continue;
            }
        }
        const unsigned char lead = in[at];
        if (lead < 0x80) {
            if (++ascii > shortAsciiRun)
                break;
            *out++ = lead;
            ++at;
            continue;
        }
        ascii = 0;
        if (lead >= 0xC2 && lead <= 0xDF && at + 1 < size && isContinuation(in[at + 1])) {
            *out++ = char16_t(((lead & 0x1F) << 6) | (in[at + 1] & 0x3F));
            at += 2;
        } else if ((lead & 0xF0) == 0xE0 && at + 2 < size) {
            // The second byte's range, as validSecondByte has it, without a branch for each
            // lead byte.
            const unsigned char second = in[at + 1];
            const unsigned char lowest = lead == 0xE0 ? 0xA0 : 0x80;
            const unsigned char highest = lead == 0xED ? 0x9F : 0xBF;
            if (second < lowest || second > highest || !isContinuation(in[at + 2]))
                break;
            *out++ = char16_t(((lead & 0x0F) << 12) | ((second & 0x3F) << 6) | (in[at + 2] & 0x3F));
            at += 3;
        } else {
            break;
        }
    }
    return at;
}

} // namespace

void WireDecoder::decodeAppending(QByteArrayView bytes, QString& text) {
    QByteArray joined;
    if (!m_pending.isEmpty()) {
        joined = m_pending;
        joined.append(bytes);
        bytes = joined;
        m_pending.clear();
    }

    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype size = bytes.size();
    // Every byte gives at most one UTF-16 unit, and a four-byte sequence gives two.
    const qsizetype before = text.size();
    text.resize(before + size);
    char16_t* const begin = reinterpret_cast<char16_t*>(text.data()) + before;
    char16_t* out = begin;

    qsizetype i = 0;
    while (i < size) {
        // Most text is ASCII, widened many bytes at a time.
        const qsizetype run = widenAscii(in, i, size, out);
        out += run - i;
        i = run;
        if (i == size)
            break;
        // Text in another script is mostly two- and three-byte sequences, one after the other:
        // decoded here without going back to look for ASCII after each.
        const qsizetype decoded = decodeCommonSequences(in, i, size, out);
        if (decoded > i) {
            i = decoded;
            continue;
        }
        const unsigned char byte = in[i];
        const int length = sequenceLength(byte);
        const Sequence sequence =
            length == 0 ? Sequence::Invalid : checkSequence(in + i, size - i, length);
        if (sequence == Sequence::CutOff) {
            m_pending = QByteArray(reinterpret_cast<const char*>(in + i), size - i);
            break;
        }
        if (sequence == Sequence::Invalid) {
            *out++ = windows1252(byte);
            ++i;
            continue;
        }
        const char32_t value = codePoint(in + i, length);
        if (value >= 0x10000) {
            *out++ = QChar::highSurrogate(value);
            *out++ = QChar::lowSurrogate(value);
        } else {
            *out++ = char16_t(value);
        }
        i += length;
    }
    text.truncate(before + (out - begin));
}

bool WireDecoder::continuedBy(QByteArrayView bytes) const {
    if (m_pending.isEmpty() || bytes.isEmpty())
        return false;
    QByteArray joined = m_pending;
    joined.append(bytes.first(std::min<qsizetype>(bytes.size(), 4 - m_pending.size())));
    const auto* at = reinterpret_cast<const unsigned char*>(joined.constData());
    return checkSequence(at, joined.size(), sequenceLength(at[0])) != Sequence::Invalid;
}

QString WireDecoder::finish() {
    QString text;
    for (const char byte : std::as_const(m_pending))
        text.append(QChar(windows1252(static_cast<unsigned char>(byte))));
    m_pending.clear();
    return text;
}

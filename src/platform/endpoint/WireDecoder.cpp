// SPDX-License-Identifier: GPL-3.0-or-later
// The decoding of the peer's bytes: UTF-8, else Windows-1252.
#include "platform/endpoint/WireDecoder.h"

#include <QtEndian>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// Where the compiler can build a function for a later processor than the rest, the blocks of
// sixteen bytes are decoded with its byte shuffle when the processor has one.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TANDAVOX_DECODE_BLOCKS 1
#include <immintrin.h>
#include <tmmintrin.h>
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

std::uint64_t load64(const unsigned char* at) {
    std::uint64_t word = 0;
    std::memcpy(&word, at, 8);
    return qFromLittleEndian(word);
}

// Four two-byte sequences in the eight bytes of word, little end first: lead bytes 110xxxxx
// above C1, continuations 10xxxxxx. Each pair of bytes then gives one UTF-16 unit in place.
bool fourTwoByteSequences(std::uint64_t word) {
    constexpr std::uint64_t shape = 0xC0E0C0E0C0E0C0E0u;
    constexpr std::uint64_t twoByte = 0x80C080C080C080C0u;
    // The lead bytes' bits that rule out C0 and C1: every pair must have one of them set,
    // which adding 7FFF to each pair carries into its top bit.
    constexpr std::uint64_t aboveC1 = 0x001E001E001E001Eu;
    constexpr std::uint64_t carries = 0x8000800080008000u;
    return (word & shape) == twoByte &&
           (((word & aboveC1) + 0x7FFF7FFF7FFF7FFFu) & carries) == carries;
}

void storeFourTwoByteSequences(std::uint64_t word, char16_t* out) {
    const std::uint64_t units =
        ((word & 0x001F001F001F001Fu) << 6) | ((word >> 8) & 0x003F003F003F003Fu);
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    std::memcpy(out, &units, 8);
#else
    for (int i = 0; i < 4; ++i)
        out[i] = char16_t(units >> (16 * i));
#endif
}

// The character of the valid three-byte sequence in the low three bytes of word, or 0 when
// they are not one: a lead byte 1110xxxx and two continuations, neither an overlong form
// (below U+0800) nor a surrogate, as validSecondByte has it.
char16_t threeByteSequence(std::uint32_t word) {
    if ((word & 0xC0C0F0u) != 0x8080E0u)
        return 0;
    const char32_t value =
        ((word & 0x0Fu) << 12) | ((word & 0x3F00u) >> 2) | ((word >> 16) & 0x3Fu);
    if (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    return char16_t(value);
}

// Decodes the valid two- and three-byte sequences from `from` on into out, with the short runs
// of ASCII between them (the spaces between words), and returns where they end: at a longer
// run of ASCII, which is widened many bytes at a time, at anything else, near the end, where a
// sequence may be cut off and the general path looks at it, or once past stop.
qsizetype decodeCommonSequences(const unsigned char* in, qsizetype from, qsizetype stop,
                                qsizetype size, char16_t*& outRef) {
    constexpr int shortAsciiRun = 16;
    // Kept in a local of its own: stored through out, the pointer itself would otherwise be
    // written back to memory for every character, as bytes read may alias it.
    char16_t* out = outRef;
    qsizetype at = from;
    int ascii = 0;
    // Eight bytes are looked at, at most, from where a character starts.
    while (at < stop && at + 8 <= size) {
        const std::uint64_t word = load64(in + at);
        // Cyrillic, Greek and Hebrew words: four two-byte sequences at once.
        if (fourTwoByteSequences(word)) {
            storeFourTwoByteSequences(word, out);
            out += 4;
            at += 8;
            ascii = 0;
            continue;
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
        if ((word & 0xC0E0u) == 0x80C0u && (word & 0x1Eu) != 0) {
            *out++ = char16_t(((word & 0x1Fu) << 6) | ((word >> 8) & 0x3Fu));
            at += 2;
            continue;
        }
        // Chinese and Japanese: two three-byte sequences at once where they come in a row.
        const char16_t first = threeByteSequence(std::uint32_t(word));
        if (first == 0)
            break;
        const char16_t second = threeByteSequence(std::uint32_t(word >> 24));
        *out++ = first;
        at += 3;
        if (second != 0) {
            *out++ = second;
            at += 3;
        }
    }
    outRef = out;
    return at;
}

#if defined(TANDAVOX_DECODE_BLOCKS)

// For each pattern of characters that start in eight positions, the shuffle that gathers their
// UTF-16 units from the eight lanes, and how many there are.
struct Gathering {
    unsigned char shuffle[256][16];
    unsigned char count[256];
};

constexpr Gathering makeGathering() {
    Gathering gathering{};
    for (int starts = 0; starts < 256; ++starts) {
        int count = 0;
        for (int lane = 0; lane < 8; ++lane) {
            if ((starts >> lane & 1) == 0)
                continue;
            gathering.shuffle[starts][2 * count] = static_cast<unsigned char>(2 * lane);
            gathering.shuffle[starts][2 * count + 1] = static_cast<unsigned char>(2 * lane + 1);
            ++count;
        }
        for (int byte = 2 * count; byte < 16; ++byte)
            gathering.shuffle[starts][byte] = 0x80;
        gathering.count[starts] = static_cast<unsigned char>(count);
    }
    return gathering;
}

alignas(16) constexpr Gathering gathering = makeGathering();

// The characters that start in the eight positions of one half of a block, one UTF-16 unit in
// each lane: the byte itself, or the two- or three-byte sequence it leads. Lanes that hold a
// continuation are left out when gathered. A three-byte lane that is an overlong form or a
// surrogate is marked in bad.
__attribute__((target("ssse3"))) __m128i decodeLanes(__m128i lead, __m128i second, __m128i third,
                                                     __m128i& bad) {
    const auto bits = [](int value) {
        return _mm_set1_epi16(short(value));
    };
    const __m128i two = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(lead, bits(0x1F)), 6),
                                     _mm_and_si128(second, bits(0x3F)));
    const __m128i three =
        _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_and_si128(lead, bits(0x0F)), 12),
                                  _mm_slli_epi16(_mm_and_si128(second, bits(0x3F)), 6)),
                     _mm_and_si128(third, bits(0x3F)));
    const __m128i isTwo = _mm_cmpeq_epi16(_mm_and_si128(lead, bits(0xE0)), bits(0xC0));
    const __m128i isThree = _mm_cmpeq_epi16(_mm_and_si128(lead, bits(0xF0)), bits(0xE0));
    __m128i value = _mm_or_si128(_mm_andnot_si128(isTwo, lead), _mm_and_si128(isTwo, two));
    value = _mm_or_si128(_mm_andnot_si128(isThree, value), _mm_and_si128(isThree, three));
    // Below U+0800, compared without sign, or from U+D800 to U+DFFF.
    const __m128i low = _mm_cmplt_epi16(_mm_xor_si128(value, bits(0x8000)), bits(0x0800 ^ 0x8000));
    const __m128i surrogate = _mm_cmpeq_epi16(_mm_and_si128(value, bits(0xF800)), bits(0xD800));
    bad = _mm_and_si128(isThree, _mm_or_si128(low, surrogate));
    return value;
}

// The same for a half of a block that holds no three-byte sequence: Cyrillic, Greek, Hebrew,
// Arabic and the accented Latin letters, with ASCII between them. A lead byte of a two-byte
// sequence is C2 to DF, so no value it gives needs checking.
__attribute__((target("ssse3"))) __m128i decodeTwoByteLanes(__m128i lead, __m128i second) {
    const auto bits = [](int value) {
        return _mm_set1_epi16(short(value));
    };
    const __m128i two = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(lead, bits(0x1F)), 6),
                                     _mm_and_si128(second, bits(0x3F)));
    // Lanes at C0 and above lead; the continuations below them are left out when gathered.
    const __m128i isTwo = _mm_cmpgt_epi16(lead, bits(0xBF));
    return _mm_or_si128(_mm_andnot_si128(isTwo, lead), _mm_and_si128(isTwo, two));
}

// Five three-byte sequences in a row, as Chinese and Japanese mostly are, in the first fifteen
// bytes of a block: their bytes stand in fixed places, so they are gathered into lanes without
// working out where each character starts.
struct ThreeByteRun {
    __m128i shape;
    __m128i form;
    __m128i leadLanes;
    __m128i secondLanes;
    __m128i thirdLanes;
};

__attribute__((target("ssse3"))) ThreeByteRun threeByteRun() {
    const auto lanesOf = [](int first) {
        const auto byte = [first](int lane) {
            return lane < 5 ? char(first + 3 * lane) : char(0x80);
        };
        return _mm_setr_epi8(byte(0), char(0x80), byte(1), char(0x80), byte(2), char(0x80), byte(3),
                             char(0x80), byte(4), char(0x80), char(0x80), char(0x80), char(0x80),
                             char(0x80), char(0x80), char(0x80));
    };
    return {_mm_setr_epi8(char(0xF0), char(0xC0), char(0xC0), char(0xF0), char(0xC0), char(0xC0),
                          char(0xF0), char(0xC0), char(0xC0), char(0xF0), char(0xC0), char(0xC0),
                          char(0xF0), char(0xC0), char(0xC0), 0),
            _mm_setr_epi8(char(0xE0), char(0x80), char(0x80), char(0xE0), char(0x80), char(0x80),
                          char(0xE0), char(0x80), char(0x80), char(0xE0), char(0x80), char(0x80),
                          char(0xE0), char(0x80), char(0x80), 0),
            lanesOf(0), lanesOf(1), lanesOf(2)};
}

// Decodes the block of sixteen bytes at `at` into out, and returns how many of its bytes it
// took: none when the block holds anything but ASCII and valid two- and three-byte sequences,
// which the scalar paths then take. A sequence that the end of the block cuts is left to the
// next block.
__attribute__((target("ssse3"))) inline int decodeBlock(const unsigned char* in, qsizetype at,
                                                        const ThreeByteRun& run, char16_t*& out) {
    const __m128i zero = _mm_setzero_si128();
    const auto bytesFrom = [](int value) {
        return _mm_set1_epi8(char(value));
    };
    {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(bytes, run.shape), run.form)) ==
            0xFFFF) {
            __m128i bad;
            const __m128i value = decodeLanes(_mm_shuffle_epi8(bytes, run.leadLanes),
                                              _mm_shuffle_epi8(bytes, run.secondLanes),
                                              _mm_shuffle_epi8(bytes, run.thirdLanes), bad);
            if (_mm_movemask_epi8(bad) == 0) {
                // Eight lanes are stored and five kept: the text has room for a unit a byte.
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), value);
                out += 5;
                return 15;
            }
        }
        // As signed bytes: ASCII is 0 to 127, continuations 80 to BF are -128 to -65, lead
        // bytes C2 to DF -62 to -33 and E0 to EF -32 to -17.
        const auto between = [&](int low, int high) {
            return _mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi8(bytes, bytesFrom(low - 1)),
                                                   _mm_cmplt_epi8(bytes, bytesFrom(high + 1))));
        };
        const int ascii = _mm_movemask_epi8(_mm_cmpgt_epi8(bytes, bytesFrom(-1)));
        const int continuation = _mm_movemask_epi8(_mm_cmplt_epi8(bytes, bytesFrom(-64)));
        int twoLeads = between(-62, -33);
        int threeLeads = between(-32, -17);
        const int cut = (twoLeads & 0x8000) | (threeLeads & 0xC000);
        const int taken = cut != 0 ? __builtin_ctz(unsigned(cut)) : 16;
        if (taken == 0)
            return 0;
        const int inBlock = (1 << taken) - 1;
        twoLeads &= inBlock;
        threeLeads &= inBlock;
        const int starts = (ascii | twoLeads | threeLeads) & inBlock;
        // Every byte taken starts a character or continues one, and continuations stand
        // exactly where the lead bytes before them call for them, all within what is taken.
        const int called = (twoLeads << 1) | (threeLeads << 1) | (threeLeads << 2);
        if (((starts | continuation) & inBlock) != inBlock || called != (continuation & inBlock))
            return 0;
        const __m128i second = _mm_srli_si128(bytes, 1);
        __m128i low, high;
        if (threeLeads == 0) {
            low =
                decodeTwoByteLanes(_mm_unpacklo_epi8(bytes, zero), _mm_unpacklo_epi8(second, zero));
            high =
                decodeTwoByteLanes(_mm_unpackhi_epi8(bytes, zero), _mm_unpackhi_epi8(second, zero));
        } else {
            const __m128i third = _mm_srli_si128(bytes, 2);
            __m128i badLow, badHigh;
            low = decodeLanes(_mm_unpacklo_epi8(bytes, zero), _mm_unpacklo_epi8(second, zero),
                              _mm_unpacklo_epi8(third, zero), badLow);
            high = decodeLanes(_mm_unpackhi_epi8(bytes, zero), _mm_unpackhi_epi8(second, zero),
                               _mm_unpackhi_epi8(third, zero), badHigh);
            if ((_mm_movemask_epi8(_mm_packs_epi16(badLow, badHigh)) & starts) != 0)
                return 0;
        }
        const int lowStarts = starts & 0xFF;
        const int highStarts = starts >> 8;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_shuffle_epi8(low, _mm_load_si128(reinterpret_cast<const __m128i*>(
                                                   gathering.shuffle[lowStarts]))));
        out += gathering.count[lowStarts];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_shuffle_epi8(high, _mm_load_si128(reinterpret_cast<const __m128i*>(
                                                    gathering.shuffle[highStarts]))));
        out += gathering.count[highStarts];
        return taken;
    }
}

// Decodes sixteen bytes at a time while each block holds nothing but ASCII and valid two- and
// three-byte sequences, as text in most scripts does, and returns where it stopped: at a block
// that holds anything else, which the scalar paths take, or near the end.
__attribute__((target("ssse3"))) qsizetype decodeBlocks(const unsigned char* in, qsizetype from,
                                                        qsizetype size, char16_t*& outRef) {
    char16_t* out = outRef;
    qsizetype at = from;
    const ThreeByteRun run = threeByteRun();
    while (at + 16 <= size) {
        const int taken = decodeBlock(in, at, run, out);
        if (taken == 0)
            break;
        at += taken;
    }
    outRef = out;
    return at;
}

// With AVX2, ten three-byte sequences in a row are decoded at once, two runs of five side by
// side in the two halves of a register, as decodeLanes decodes one; what else a block holds is
// decoded as decodeBlocks does.
__attribute__((target("avx2"))) __m256i decodeThreeByteLanes(__m256i lead, __m256i second,
                                                             __m256i third, __m256i& bad) {
    const __m256i value = _mm256_or_si256(
        _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(lead, _mm256_set1_epi16(0x0F)), 12),
                        _mm256_slli_epi16(_mm256_and_si256(second, _mm256_set1_epi16(0x3F)), 6)),
        _mm256_and_si256(third, _mm256_set1_epi16(0x3F)));
    // Below U+0800, compared without sign, or from U+D800 to U+DFFF.
    const __m256i low =
        _mm256_cmpgt_epi16(_mm256_set1_epi16(short(0x0800 ^ 0x8000)),
                           _mm256_xor_si256(value, _mm256_set1_epi16(short(0x8000))));
    const __m256i surrogate =
        _mm256_cmpeq_epi16(_mm256_and_si256(value, _mm256_set1_epi16(short(0xF800))),
                           _mm256_set1_epi16(short(0xD800)));
    bad = _mm256_or_si256(low, surrogate);
    return value;
}

// The sixteen characters that start at the bytes of lead, one UTF-16 unit in each lane, as
// decodeTwoByteLanes has them.
__attribute__((target("avx2"))) inline __m256i decodeTwoByteHalf(__m128i lead16, __m128i second16) {
    const __m256i lead = _mm256_cvtepu8_epi16(lead16);
    const __m256i two =
        _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(lead, _mm256_set1_epi16(0x1F)), 6),
                        _mm256_and_si256(_mm256_cvtepu8_epi16(second16), _mm256_set1_epi16(0x3F)));
    return _mm256_blendv_epi8(lead, two, _mm256_cmpgt_epi16(lead, _mm256_set1_epi16(0xBF)));
}

// The shuffle that gathers the units of the characters that start in one group of eight lanes.
inline __m128i gatheringOf(unsigned starts) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(gathering.shuffle[starts & 0xFF]));
}

// Decodes the thirty-two bytes at `at` into out where they hold nothing but ASCII and valid
// two-byte sequences, as Cyrillic, Greek, Hebrew and Arabic with their spaces and punctuation
// do, and returns how many of them it took: none where they hold anything else, which
// decodeBlock then takes sixteen at a time. A lead byte in the last place is left to the next
// block. The byte after the block is read, and must be there.
__attribute__((target("avx2"))) inline int decodeTwoByteBlock(const unsigned char* in, qsizetype at,
                                                              char16_t*& out) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + at));
    // As signed bytes: ASCII is 0 to 127, continuations 80 to BF are -128 to -65, and lead
    // bytes C2 to DF -62 to -33.
    const auto ascii =
        unsigned(_mm256_movemask_epi8(_mm256_cmpgt_epi8(bytes, _mm256_set1_epi8(-1))));
    const auto continuation =
        unsigned(_mm256_movemask_epi8(_mm256_cmpgt_epi8(_mm256_set1_epi8(-64), bytes)));
    const auto leads = unsigned(
        _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpgt_epi8(bytes, _mm256_set1_epi8(-63)),
                                              _mm256_cmpgt_epi8(_mm256_set1_epi8(-32), bytes))));
    const unsigned inBlock = (leads & 0x80000000u) != 0 ? 0x7FFFFFFFu : 0xFFFFFFFFu;
    // Every byte taken is ASCII, a lead byte or a continuation, and the continuations stand
    // exactly after the lead bytes.
    if (((ascii | continuation | leads) & inBlock) != inBlock ||
        (continuation & inBlock) != ((leads & inBlock) << 1))
        return 0;
    const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + at + 1));
    const __m256i low =
        decodeTwoByteHalf(_mm256_castsi256_si128(bytes), _mm256_castsi256_si128(second));
    const __m256i high =
        decodeTwoByteHalf(_mm256_extracti128_si256(bytes, 1), _mm256_extracti128_si256(second, 1));
    const unsigned starts = (ascii | leads) & inBlock;
    const __m256i gatheredLow = _mm256_shuffle_epi8(
        low, _mm256_inserti128_si256(_mm256_castsi128_si256(gatheringOf(starts)),
                                     gatheringOf(starts >> 8), 1));
    const __m256i gatheredHigh = _mm256_shuffle_epi8(
        high, _mm256_inserti128_si256(_mm256_castsi128_si256(gatheringOf(starts >> 16)),
                                      gatheringOf(starts >> 24), 1));
    // Each group's eight units are stored and as many kept as it has characters: the text has
    // room for a unit a byte.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(gatheredLow));
    out += gathering.count[starts & 0xFF];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_extracti128_si256(gatheredLow, 1));
    out += gathering.count[(starts >> 8) & 0xFF];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(gatheredHigh));
    out += gathering.count[(starts >> 16) & 0xFF];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_extracti128_si256(gatheredHigh, 1));
    out += gathering.count[starts >> 24];
    return inBlock == 0xFFFFFFFFu ? 32 : 31;
}

__attribute__((target("avx2"))) qsizetype decodeBlocksWide(const unsigned char* in, qsizetype from,
                                                           qsizetype size, char16_t*& outRef) {
    char16_t* out = outRef;
    qsizetype at = from;
    const ThreeByteRun run = threeByteRun();
    const __m256i shape = _mm256_broadcastsi128_si256(run.shape);
    const __m256i form = _mm256_broadcastsi128_si256(run.form);
    const __m256i leadLanes = _mm256_broadcastsi128_si256(run.leadLanes);
    const __m256i secondLanes = _mm256_broadcastsi128_si256(run.secondLanes);
    const __m256i thirdLanes = _mm256_broadcastsi128_si256(run.thirdLanes);
    // The second run's sixteen bytes start where the first run's fifteen end.
    while (at + 31 <= size) {
        // Tried only where three-byte sequences start the block and end its first run: no
        // other text pays for the try.
        const bool threeByteRun = (in[at] & 0xF0) == 0xE0 && (in[at + 27] & 0xF0) == 0xE0;
        const __m256i bytes =
            threeByteRun ? _mm256_inserti128_si256(
                               _mm256_castsi128_si256(
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at))),
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at + 15)), 1)
                         : _mm256_setzero_si256();
        if (threeByteRun &&
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(bytes, shape), form)) == -1) {
            __m256i bad;
            const __m256i value = decodeThreeByteLanes(_mm256_shuffle_epi8(bytes, leadLanes),
                                                       _mm256_shuffle_epi8(bytes, secondLanes),
                                                       _mm256_shuffle_epi8(bytes, thirdLanes), bad);
            // Only the five lanes of each half that hold a character count.
            if ((_mm256_movemask_epi8(bad) & 0x03FF03FF) == 0) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(value));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 5),
                                 _mm256_extracti128_si256(value, 1));
                out += 10;
                at += 30;
                continue;
            }
        }
        if (!threeByteRun && at + 33 <= size) {
            const int taken = decodeTwoByteBlock(in, at, out);
            if (taken != 0) {
                at += taken;
                continue;
            }
        }
        const int taken = decodeBlock(in, at, run, out);
        if (taken == 0)
            break;
        at += taken;
    }
    outRef = out;
    return decodeBlocks(in, at, size, outRef);
}

// ASCII, thirty-two bytes at a time.
__attribute__((target("avx2"))) qsizetype widenAsciiWide(const unsigned char* in, qsizetype from,
                                                         qsizetype size, char16_t* out) {
    qsizetype at = from;
    for (; at + 32 <= size; at += 32, out += 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + at));
        if (_mm256_movemask_epi8(bytes) != 0)
            break;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                            _mm256_cvtepu8_epi16(_mm256_castsi256_si128(bytes)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16),
                            _mm256_cvtepu8_epi16(_mm256_extracti128_si256(bytes, 1)));
    }
    return widenAscii(in, at, size, out);
}

#endif

} // namespace

std::vector<WireDecoder::Path> WireDecoder::paths() {
    static const std::vector<Path> here = [] {
        std::vector<Path> paths{Path::Scalar};
#if defined(TANDAVOX_DECODE_BLOCKS)
        __builtin_cpu_init();
        if (__builtin_cpu_supports("ssse3"))
            paths.push_back(Path::Blocks);
        if (__builtin_cpu_supports("ssse3") && __builtin_cpu_supports("avx2"))
            paths.push_back(Path::WideBlocks);
#endif
        return paths;
    }();
    return here;
}

WireDecoder::WireDecoder()
    : m_path(paths().back()) {
}

void WireDecoder::decodeAppending(QByteArrayView bytes, QString& text) {
    // A character cut off before is finished from the first bytes alone: joined with all of
    // them, every read of a flood that a character straddled was copied once more.
    while (!m_pending.isEmpty() && !bytes.isEmpty()) {
        const auto lead = static_cast<unsigned char>(m_pending.front());
        const qsizetype rest = std::max<qsizetype>(sequenceLength(lead) - m_pending.size(), 1);
        QByteArray joined = std::exchange(m_pending, QByteArray());
        joined.append(bytes.first(std::min(rest, bytes.size())));
        bytes = bytes.sliced(std::min(rest, bytes.size()));
        decodeAppending(joined, text);
    }
    if (bytes.isEmpty())
        return;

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
#if defined(TANDAVOX_DECODE_BLOCKS)
        const qsizetype run = m_path == Path::WideBlocks ? widenAsciiWide(in, i, size, out)
                                                         : widenAscii(in, i, size, out);
#else
        const qsizetype run = widenAscii(in, i, size, out);
#endif
        out += run - i;
        i = run;
        if (i == size)
            break;
        // Text in another script is mostly two- and three-byte sequences, one after the other:
        // decoded here without going back to look for ASCII after each, a block at a time
        // where the processor can, else character by character. What a block cannot take is
        // taken character by character up to the next block.
        qsizetype stop = size;
        qsizetype from = i;
#if defined(TANDAVOX_DECODE_BLOCKS)
        if (m_path != Path::Scalar) {
            from = m_path == Path::WideBlocks ? decodeBlocksWide(in, i, size, out)
                                              : decodeBlocks(in, i, size, out);
            stop = from + 16;
        }
#endif
        const qsizetype decoded = decodeCommonSequences(in, from, stop, size, out);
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

// SPDX-License-Identifier: GPL-3.0-or-later
// The decoding of the peer's bytes into text.
#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// Turns the bytes that arrive from the peer into text. The wire carries UTF-8; a byte that is
// not part of a valid UTF-8 sequence is read as Windows-1252, so text from an 8-bit peer stays
// readable and no byte is ever dropped. A sequence cut off at the end of one delivery is kept
// and finished by the next, so a character split across two deliveries comes out whole.
class WireDecoder {
public:
    // The ways of decoding, which all give the same text: character by character, sixteen bytes
    // at a time with the byte shuffle of SSSE3, and thirty-two at a time with AVX2.
    enum class Path { Scalar, Blocks, WideBlocks };
    // The paths this processor can take, the fastest last.
    static std::vector<Path> paths();

    // Decodes by the fastest path this processor can take.
    WireDecoder();
    explicit WireDecoder(Path path)
        : m_path(path) {}

    // Decodes the bytes onto the end of text: a delivery built from many reads is decoded in
    // place rather than into a string of each read's own that is then copied.
    void decodeAppending(QByteArrayView bytes, QString& text);
    // Whether the last bytes decoded ended inside a sequence, and whether these bytes go on
    // with that sequence.
    bool awaitsMore() const { return !m_pending.isEmpty(); }
    // How many bytes of a cut-off sequence wait for the rest of it.
    qsizetype awaitedBytes() const { return m_pending.size(); }
    bool continuedBy(QByteArrayView bytes) const;
    // What a cut-off sequence left behind, read byte by byte; for when no more bytes will come.
    QString finish();
    void reset() { m_pending.clear(); }

private:
    Path m_path;
    QByteArray m_pending;
};

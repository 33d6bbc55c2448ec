// SPDX-License-Identifier: GPL-3.0-or-later
// AccessibleOffsets: the int offsets a screen reader counts in, onto the log's 64-bit positions.
#pragma once

#include <QtGlobal>

#include <limits>
#include <utility>

// A screen reader counts characters in int, and the log has no limit on its length. Where the
// log is longer than int counts, the reader is shown a span of it that holds what the box
// shows, and the caret where both fit: offset 0 is the span's first character. The span moves
// only when what shows leaves it, and then so that what shows and the caret stand in its
// middle, so that offsets stay the same while a conversation goes on.
//
// No reply is longer than maxReplyCharacters: the accessibility bus refuses a message over
// 128 MiB and drops the program that sent it, and a reply that long would take the program a
// second to put together. A request for more gets the first maxReplyCharacters characters of
// what it asked for: a reply over the bus carries no offset of its own, so it must start where
// it was asked to, and a reader that gets less than it asked for asks on from where the reply
// ended, every offset it holds still naming the character it named.
class AccessibleOffsets final {
public:
    // At most 3 MiB as UTF-8, put together in about a millisecond; longer than a screen
    // reader reads out in a sitting.
    static constexpr qsizetype maxReplyCharacters = qsizetype(1) << 20;

    explicit AccessibleOffsets(qsizetype span = std::numeric_limits<int>::max());

    qsizetype base() const { return m_base; }
    // Moves the span so that it holds the caret, if it does not already.
    void follow(qsizetype size, qsizetype caret);
    // Moves the span so that it holds what shows, from one position to another, if it does not
    // already: with the caret, where that fits.
    void follow(qsizetype size, qsizetype caret, qsizetype shownFrom, qsizetype shownTo);
    void reset() { m_base = 0; }

    int count(qsizetype size) const;
    // A position outside the span is given the span's nearest end.
    int offset(qsizetype position, qsizetype size) const;
    qsizetype position(int offset, qsizetype size) const;
    // The positions of the text a request from start to end is given, at most
    // maxReplyCharacters of them; empty where the request is.
    std::pair<qsizetype, qsizetype> replyRange(int start, int end, qsizetype size) const;
    // The part of a unit of text (a line, say) from start to end that a question about the
    // character at position is answered with: all of it where it fits in a reply, or else the
    // piece of maxReplyCharacters, counted from the unit's start, that holds the position,
    // the unit's last piece for its end. A reader that reads on from where a piece ends is
    // given the next, and never a piece that leaves out what it asked about.
    static std::pair<qsizetype, qsizetype> pieceAround(qsizetype start, qsizetype end,
                                                       qsizetype position);
    // Whether a change of this many characters at this position can be told with its text.
    bool tellable(qsizetype position, qsizetype length, qsizetype size) const;

private:
    qsizetype m_span;
    qsizetype m_base = 0;
};

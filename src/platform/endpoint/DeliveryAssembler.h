// SPDX-License-Identifier: GPL-3.0-or-later
// The delivery rule: reads of a connection joined into deliveries, with time as input.
#pragma once

#include "platform/endpoint/WireDecoder.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>
#include <vector>

// Builds deliveries, each meant to be what the peer wrote in one send, from the reads of a
// connection. The wire has no framing, so the reads and their timing are all there is to go by:
// - A read that fits in one segment is given out at once, unless it ends inside a character:
//   then it waits briefly for the rest of that character.
// - A read of at least one whole segment is probably the start of a longer send. It waits, and
//   every read that follows soon enough joins it, whatever its size: a sender that writes
//   faster than the link carries puts short segments in the middle of one send. The wait ends
//   after a quiet moment that the connection sets: about a round trip and its variance, since
//   a new or idle connection sends a long send in bursts one round trip apart, and at least
//   twice the longest gap yet between the reads of this send that the round trip does not
//   explain, which is the link's pace. It goes on while segments keep arriving out of order
//   (a lost segment leaves a hole, and the reads stop there until it is sent again), while the
//   system holds segments past a hole that is not filled yet (the peer's retransmission timer
//   sends the missing one after a quarter of a second or more, twice that each time it is lost
//   again, and nothing arrives meanwhile), and while bytes wait to be read: time the receiver
//   spends elsewhere is not the peer's silence. After a read that ends on a segment boundary
//   the quiet moment is at least as long as the peer takes to probe for a lost last segment,
//   which leaves no hole, and the probe takes to arrive: about two and a half round trips, and
//   on a far link a fifth of a second more, for a last segment that went alone.
// - No delivery grows past a size bound, nor waits past an age bound: longer data is given out
//   in parts, each part after the first marked as continuing the one before.
// It knows neither the socket nor the clock: the caller gives it the time with every call.
class DeliveryAssembler final {
    Q_DISABLE_COPY_MOVE(DeliveryAssembler)

public:
    using Time = std::chrono::milliseconds;

    struct Delivery {
        QString text;
        qint64 bytes = 0;
        // The next part of data that a bound cut; false for every first part.
        bool continuation = false;
    };

    struct Limits {
        qsizetype sizeBound = 1024 * 1024;
        // Where the system tells no round trip, the quiet moments measured on a 2 Mbit/s link:
        // after a read that ends on a segment boundary, where bursts of segments come a round
        // trip apart and a lost segment is sent again after at least 200 ms; and after any other
        // read of a longer send, whose reads came at most 11 ms apart there (a 256 kbit/s link
        // takes 45 ms per segment).
        Time segmentBoundaryWait = Time(250);
        Time largeReadWait = Time(100);
        // With the round trip known, the quiet moment after the first read of a send, before
        // a second read shows the link's pace: one segment at 256 kbit/s takes 45 ms.
        Time firstReadWait = Time(50);
        // The shortest quiet moment: it covers either end being scheduled late.
        Time shortestWait = Time(15);
        // The longest; a peer that makes its round trips look slow holds text no longer.
        Time longestWait = Time(3000);
        // The wait after segments arrived out of order: on a 2 Mbit/s link whose queue
        // overflowed, holes took 136 to 812 ms to fill, with segments after the hole arriving
        // all the while. Also how often a hole still open is looked at again.
        Time holeWait = Time(250);
        // The longest wait for the peer's probe for a lost last segment, beyond the wait for
        // its next burst: on a link of 300 ms the probe comes 750 ms after the last read, and
        // a wait for it took in a message sent half a second after the last was acknowledged.
        // A fifth of a second more for a lone last segment, which the peer probes for later.
        Time tailProbeWait = Time(250);
        // The shortest round trip on which a send of whole segments waits for the probe for a
        // lone last segment, which the peer sends a fifth of a second later than one for
        // several. Across the internet, 10 ms and more, a lost segment already costs the
        // peer's retransmission timer, 200 ms and a round trip, and the wait holds only a send
        // whose reads end on a segment boundary, one whose size is a multiple of a segment or
        // whose last segment was lost: a fifth of a second more for those is of the size of
        // what loss costs there anyway. A near link, a LAN or Wi-Fi of a few ms, loses little,
        // and there the wait would be a hundred round trips on every send of whole segments.
        Time farRoundTrip = Time(10);
        // How long a read that ends inside a character waits for the rest of it. A UTF-8
        // peer's character split by the network completes at once; an 8-bit peer's message
        // that merely ends in a byte that looks like the start of one is shown after this.
        Time characterWait = Time(20);
        // The longest that data waits to be shown while more keeps coming. A send of 1 MiB
        // takes 4.5 s at 2 Mbit/s.
        Time ageBound = Time(10000);
    };

    DeliveryAssembler() = default;
    explicit DeliveryAssembler(const Limits& limits)
        : m_limits(limits) {}

    // What the system tells of the connection; 0 where it cannot tell.
    struct Connection {
        qsizetype segmentSize = 0;
        // How many segments have arrived out of order since the connection began.
        quint32 outOfOrderSegments = 0;
        // The smoothed round trip and its variance, as the system measures them for its own
        // retransmissions.
        std::chrono::microseconds roundTrip{0};
        std::chrono::microseconds roundTripVariance{0};
        // Bytes that have arrived and wait to be read.
        qint64 pendingBytes = 0;
        // Segments have arrived past one that is missing and wait in the system for it: none
        // of them can be read until the peer sends it again.
        bool holeOpen = false;
    };

    // Takes one read.
    std::vector<Delivery> take(QByteArrayView bytes, const Connection& connection, Time now);
    // Gives out what is held once its wait is over.
    std::vector<Delivery> expire(Time now, const Connection& connection);
    // Gives out everything held, for when no more bytes will come.
    std::vector<Delivery> finish();
    // The receiver is done with what the last read gave out and waits for the peer again: the
    // time it spent on that is no gap between the reads of a send, and shows nothing of the
    // link's pace.
    void handled(Time now);
    // Takes back the text of a delivery that nobody holds any more, to put the next long send
    // together in: its memory has been written already, where new memory has pages to fault
    // in first. Kept only while nothing else is kept for that.
    void giveBack(QString&& text);
    // When expire() has something to do; nothing while nothing waits.
    std::optional<Time> deadline() const;
    void reset();

private:
    // Gives out the held text as one part of a longer send; a character it leaves unfinished
    // goes on in the next part.
    void cutPart(std::vector<Delivery>& out, Time now);
    void giveOut(std::vector<Delivery>& out, QString text, qint64 bytes);
    // The quiet moment after a read of a longer send.
    Time quietWait(const Connection& connection, bool segmentBoundary) const;
    // How long a send that ended on a segment boundary waits for its last segment, had it been
    // lost; the round trip known.
    Time tailWait(const Connection& connection) const;
    // Whether a gap between two reads of a send shows the link's pace.
    bool showsPace(Time gap, const Connection& connection) const;
    bool holdsAnything() const { return m_heldBytes > 0 || m_decoder.awaitsMore(); }

    Limits m_limits;
    WireDecoder m_decoder;
    // Text decoded and not given out yet, and the bytes it came from, with those of a
    // character still cut off in the decoder.
    QString m_held;
    qint64 m_heldBytes = 0;
    // Room for the next long send, given back by the receiver.
    QString m_spare;
    // Waiting for the rest of a longer send, since partStart, until quietUntil.
    bool m_awaitingRest = false;
    Time m_partStart{};
    Time m_quietUntil{};
    // When the last read of the send came, or the receiver was done with it if later, and the
    // longest gap between two of its reads that shows the link's pace: none before its second
    // read. A gap over which a hole was being
    // filled, or bytes waited for this process to read them, shows neither.
    Time m_lastRead{};
    // Whether that read ended on a segment boundary, where the send may have lost its last
    // segment.
    bool m_lastOnBoundary = false;
    std::optional<Time> m_longestGap;
    bool m_gapStalled = false;
    // Waiting for the rest of a character only, until this.
    Time m_characterUntil{};
    quint32 m_outOfOrderSeen = 0;
    // Whether the next delivery goes on with a part that a bound cut.
    bool m_cut = false;
};

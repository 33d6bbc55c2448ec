// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/WireDecoder.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>
#include <vector>

// Builds deliveries, each meant to be what the peer wrote in one send, from the reads of a
// connection. The wire has no framing, so the reads are all there is to go by:
// - A read whose length is a whole number of the connection's segments was probably cut by the
//   network, since a sender's last segment of a write is nearly always short: it waits for the
//   next read, but for no longer than a quiet moment.
// - Any other read longer than one segment may also be cut: on loopback the reads end where
//   the receive window does, not at segment boundaries. It waits for a shorter moment.
// - A read that fits one segment is given out at once, unless it ends inside a character: then
//   it waits briefly for the rest of that character.
// - No delivery grows past a size bound: longer data is given out in parts, each part after the
//   first marked as continuing the one before.
// It knows neither the socket nor the clock: the caller gives it the time with every call.
class DeliveryAssembler final {
    Q_DISABLE_COPY_MOVE(DeliveryAssembler)

public:
    using Time = std::chrono::milliseconds;

    struct Delivery {
        QString text;
        qint64 bytes = 0;
        // The next part of data that the size bound cut; false for every first part.
        bool continuation = false;
    };

    struct Limits {
        qsizetype sizeBound = 1024 * 1024;
        // How long a read cut at a segment boundary waits for the next read. A sender's segments
        // come in bursts of its congestion window, a round trip apart, and a lost segment is
        // sent again after at least 200 ms.
        Time segmentBoundaryWait = Time(500);
        // How long another read longer than one segment waits for the next.
        Time largeReadWait = Time(50);
        // How long a read that ends inside a character waits for the rest of it. A UTF-8
        // peer's character split by the network completes at once; an 8-bit peer's message
        // that merely ends in a byte that looks like the start of one is shown after this.
        Time characterWait = Time(20);
    };

    DeliveryAssembler() = default;
    explicit DeliveryAssembler(const Limits& limits)
        : m_limits(limits) {}

    // Takes one read; segmentSize is the connection's segment size now, 0 when unknown.
    std::vector<Delivery> take(QByteArrayView bytes, qsizetype segmentSize, Time now);
    // Gives out what is held once its wait is over.
    std::vector<Delivery> expire(Time now);
    // Gives out everything held, for when no more bytes will come.
    std::vector<Delivery> finish();
    // When expire() has something to give; nothing while nothing is held.
    std::optional<Time> deadline() const;
    void reset();

    const Limits& limits() const { return m_limits; }

private:
    void giveOut(std::vector<Delivery>& out, QString text, qint64 bytes);
    bool holdsAnything() const { return m_heldBytes > 0 || m_decoder.awaitsMore(); }

    Limits m_limits;
    WireDecoder m_decoder;
    // Text decoded and not given out yet, the bytes it came from (with those of a character
    // still cut off in the decoder), and whether it waits for the rest of a send.
    QString m_held;
    qint64 m_heldBytes = 0;
    bool m_heldForRest = false;
    Time m_deadline{};
    bool m_cutByBound = false;
};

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
// - A read that ends inside a character waits briefly for the rest of that character.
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
        // How long a read cut at a segment boundary waits for the next read.
        Time quietMoment = Time(500);
        // How long a read that ends inside a character waits for the rest of it.
        Time characterHold = Time(20);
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
    // still cut off in the decoder), and whether it was held for a segment boundary.
    QString m_held;
    qint64 m_heldBytes = 0;
    bool m_heldAtSegment = false;
    Time m_deadline{};
    bool m_cutByBound = false;
};

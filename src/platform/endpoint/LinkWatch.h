// SPDX-License-Identifier: GPL-3.0-or-later
// How a connection is watched for a peer that is gone: the times, and the rule for a closed window.
#pragma once

#include <QtGlobal>

#include <chrono>

// A peer whose cable is pulled, whose Wi-Fi goes or whose laptop sleeps sends nothing, not even
// a reset: without a watch a quiet conversation would never notice, and a line said to it would
// stand as said for the quarter of an hour the system retransmits. The system watches for us:
// - Keep-alive probes, which carry no data, go out after keepAliveIdle of quiet and then every
//   keepAliveInterval; they also keep a router's mapping of the connection alive, home routers
//   and carrier NATs forgetting idle ones after one to sixty minutes.
// - What we sent may go unacknowledged for at most unacknowledgedBound; the same bound ends a
//   quiet connection whose probes go unanswered, once one has gone out.
// The times meet these: a line said into the void is followed by the notice within 30 s; a
// quiet peer that vanished is noticed within 90 s; a blip of up to 10 s, quiet or while text
// flows, ends nothing (probes ride out up to 12 s, and retransmissions on a link of 600 ms
// round trip, backing off from a second, get through within 19 s); a NAT that forgets idle
// connections after 60 s sees a packet every 10 s.
struct LinkWatchTimes {
    std::chrono::milliseconds keepAliveIdle{10000};
    std::chrono::milliseconds keepAliveInterval{4000};
    // Where the system has no bound of its own for probes (Windows): the probes left unanswered
    // before it gives up.
    int keepAliveCount = 5;
    std::chrono::milliseconds unacknowledgedBound{25000};
};

// The times a connection is watched with: the ones above, divided by the whole number in the
// environment variable TANDAVOX_TEST_NET_DIVISOR (1 to 100), which only the tests set to see a
// vanished peer noticed in seconds. Read for each connection.
LinkWatchTimes linkWatchTimes();
LinkWatchTimes dividedTimes(const LinkWatchTimes& times, int divisor);

// What the system tells of what we sent and the peer has not acknowledged.
struct SendState {
    // Bytes handed to the system that the peer has not acknowledged, sent or not yet sent.
    qint64 unacknowledged = 0;
    // Segments sent and not acknowledged.
    quint32 segmentsInFlight = 0;
    // Window probes sent since the peer last answered one.
    quint32 unansweredProbes = 0;
    std::chrono::milliseconds sinceLastAcknowledgement{0};
    // The most the system puts in one segment; 0 where it was not asked.
    qsizetype segmentSize = 0;
};

// Whether the peer has acknowledged all that was sent and has no room for the rest: its program
// reads nothing (stopped, or busy), while its system answers the probes for the window. The
// system's own bound on unacknowledged data would end that connection too, once the window
// stays closed that long (Linux 6.18 ended a peer that read nothing 3.7 s into a bound of
// 3 s, its probes answered), so it is lifted while the window is closed.
bool windowClosed(const SendState& state);

// Whether a peer behind a closed window has gone: two probes unanswered, and nothing from it for
// the bound. Probes back off to two minutes apart, so this takes up to four minutes.
bool goneBehindClosedWindow(const SendState& state, const LinkWatchTimes& times);

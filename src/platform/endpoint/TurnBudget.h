// SPDX-License-Identifier: GPL-3.0-or-later
// The rule for how many deliveries share one turn of the event loop, with time as input.
#pragma once

#include <QtGlobal>

#include <chrono>

// A flood brings a delivery of a megabyte as fast as the handler takes them in. Given one a turn,
// every delivery paid for a layout and a paint of its own; given all at once, the window would
// freeze. So deliveries share a turn while the turn stays short: the next one comes in the same
// turn while what the turn has taken so far, and one more delivery at the turn's own pace, stays
// within the bound. The first delivery of a turn always comes, whatever it costs; a turn of
// deliveries that each take longer than the bound holds one. It knows no clock: the caller gives
// the time with every call.
class TurnBudget final {
public:
    using Time = std::chrono::nanoseconds;

    // The most a turn of deliveries is meant to take: a key press during a flood waits for the
    // rest of the turn and then for one paint.
    static constexpr Time bound = std::chrono::milliseconds(6);

    // A new turn of the event loop.
    void begin() { m_deliveries = 0; }
    // Whether the next delivery comes in this turn, at now.
    bool fits(Time now) const;
    // A delivery begins at now.
    void delivering(Time now);
    // Whether any delivery came in this turn.
    bool any() const { return m_deliveries > 0; }

private:
    Time m_start{};
    int m_deliveries = 0;
};

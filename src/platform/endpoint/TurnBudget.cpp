// SPDX-License-Identifier: GPL-3.0-or-later
// The rule for how many deliveries share one turn of the event loop.
#include "platform/endpoint/TurnBudget.h"

bool TurnBudget::fits(Time now) const {
    if (m_deliveries == 0)
        return true;
    // The time since the first delivery holds the reads and decoding between them as well.
    const Time taken = now - m_start;
    return taken + taken / m_deliveries <= bound;
}

void TurnBudget::delivering(Time now) {
    if (m_deliveries == 0)
        m_start = now;
    ++m_deliveries;
}

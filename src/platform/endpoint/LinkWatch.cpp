// SPDX-License-Identifier: GPL-3.0-or-later
// How a connection is watched for a peer that is gone: the times, and the rule for a closed window.
#include "platform/endpoint/LinkWatch.h"

#include <QByteArray>

#include <algorithm>

LinkWatchTimes dividedTimes(const LinkWatchTimes& times, int divisor) {
    if (divisor <= 1)
        return times;
    LinkWatchTimes divided = times;
    divided.keepAliveIdle /= divisor;
    divided.keepAliveInterval /= divisor;
    divided.unacknowledgedBound /= divisor;
    return divided;
}

LinkWatchTimes linkWatchTimes() {
    bool ok = false;
    const int divisor = qEnvironmentVariableIntValue("TANDAVOX_TEST_NET_DIVISOR", &ok);
    return dividedTimes({}, ok ? std::clamp(divisor, 1, 100) : 1);
}

bool windowClosed(const SendState& state) {
    return state.unacknowledged > 0 && state.segmentsInFlight == 0;
}

bool goneBehindClosedWindow(const SendState& state, const LinkWatchTimes& times) {
    return windowClosed(state) && state.unansweredProbes >= 2 &&
           state.sinceLastAcknowledgement >= times.unacknowledgedBound;
}

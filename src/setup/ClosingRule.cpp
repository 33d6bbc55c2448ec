// SPDX-License-Identifier: GPL-3.0-or-later
// What logout and the end of the program do to the endpoint.
#include "setup/ClosingRule.h"

#include "platform/endpoint/SocketEndpoint.h"

void applyClosingRule(SocketEndpoint& endpoint) {
    if (endpoint.State() != SocketEndpoint::Closed)
        endpoint.Close();
}

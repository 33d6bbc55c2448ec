// SPDX-License-Identifier: GPL-3.0-or-later
// What logout and the end of the program do to the endpoint.
#pragma once

class SocketEndpoint;

// What logout and the end of the program do to the chat window's endpoint: close it, unless it
// is closed already. Besides a connection or listening, this abandons a connection attempt,
// which would otherwise go on and bring a peer to a window nobody sees.
void applyClosingRule(SocketEndpoint& endpoint);

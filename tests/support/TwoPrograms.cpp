// SPDX-License-Identifier: GPL-3.0-or-later
// Two complete programs talking over loopback.
#include "TwoPrograms.h"

#include "LoopbackPeer.h"
#include "SpinUntil.h"
#include "chat/Form2.h"

bool TwoPrograms::start() {
    const int port = freePort();
    // Red serves first, so that the port has its listener when Blue connects.
    red.serve(QStringLiteral("Red"), port);
    blue.connectTo(QStringLiteral("Blue"), port);
    // Each side learns the other's name separately, so both are awaited.
    return spinUntil(
        [this] { return red.chat().OUNick == u"Blue" && blue.chat().OUNick == u"Red"; });
}

// SPDX-License-Identifier: GPL-3.0-or-later
// Whether the windows are drawn through an X server, and the wait for it to have drawn them.
#include "Display.h"

#include <QGuiApplication>

// The X connection is read with libxcb, where the build found it and Qt draws through xcb.
#if defined(TANDAVOX_BENCH_XCB) && QT_CONFIG(xcb)
#define TANDAVOX_BENCH_X 1
#include <cstdlib>
#include <xcb/xcb.h>
#endif

namespace {

#ifdef TANDAVOX_BENCH_X
xcb_connection_t* xConnection() {
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}
#endif

} // namespace

bool drawsThroughX() {
#ifdef TANDAVOX_BENCH_X
    return QGuiApplication::platformName() == u"xcb" && xConnection();
#else
    return false;
#endif
}

void waitForDisplay() {
#ifdef TANDAVOX_BENCH_X
    // The server answers requests in order: once it has answered this one, it has drawn
    // everything written before it.
    if (xcb_connection_t* connection = xConnection())
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
#endif
}

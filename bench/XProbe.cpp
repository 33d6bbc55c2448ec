// SPDX-License-Identifier: GPL-3.0-or-later
// An X connection of the benchmark's own: what the server drew, and keys pressed.
#include "XProbe.h"

#if defined(TANDAVOX_BENCH_PROBE)
#include <algorithm>
#include <cstdlib>
#include <map>
#include <poll.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

// Wraps one xcb connection that records what the server draws and injects keys. The constructor
// connects, checks for both extensions and subscribes to events, setting ok last. Every reading of
// events goes through waitFor, which drain and lastDrawnBeforeQuiet call with handlers of their
// own. Built without TANDAVOX_BENCH_PROBE, the class keeps its interface but reports itself not ok
// and does nothing.
struct XProbe::Connection {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    std::uint8_t damageEvent = 0;
    xcb_damage_damage_t damage = 0;
    bool ok = false;
    // Looked up once each, so that a timed key press sends only the key.
    std::map<std::uint32_t, std::uint8_t> keycodes;
};

XProbe::XProbe()
    : m_x(std::make_unique<Connection>()) {
    m_clock.start();
    int screenNumber = 0;
    m_x->connection = xcb_connect(nullptr, &screenNumber);
    // xcb_connect returns an object even when it fails, so the error has to be asked for; the
    // destructor still releases that object.
    if (xcb_connection_has_error(m_x->connection))
        return;
    xcb_connection_t* c = m_x->connection;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    m_x->root = screens.data->root;
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(c, &xcb_damage_id);
    const xcb_query_extension_reply_t* test = xcb_get_extension_data(c, &xcb_test_id);
    if (!damage || !damage->present || !test || !test->present)
        return;
    // DAMAGE expects a client to announce its version before its other requests; the answer itself
    // is not needed.
    std::free(xcb_damage_query_version_reply(
        c, xcb_damage_query_version(c, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
        nullptr));
    // The server hands out event numbers at run time, so the type is an offset from the
    // extension's first one.
    m_x->damageEvent = damage->first_event + XCB_DAMAGE_NOTIFY;
    // Every rectangle as it is drawn, none joined with another, so that none needs subtracting.
    m_x->damage = xcb_generate_id(c);
    xcb_damage_create(c, m_x->damage, m_x->root, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    const std::uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, m_x->root, XCB_CW_EVENT_MASK, &events);
    // A reply comes only after the requests before it were handled, so the subscriptions are in
    // force once ok is set.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    m_x->ok = true;
}

XProbe::~XProbe() {
    if (m_x->connection)
        xcb_disconnect(m_x->connection);
}

bool XProbe::ok() const {
    return m_x->ok;
}

// The queue is emptied before the clock is checked, so even a timeout of zero or less handles what
// has already arrived. Events behind the accepted one stay queued for the next call.
bool XProbe::waitFor(const std::function<bool(const Event&)>& handle, qint64 timeoutNs) {
    if (!m_x->ok)
        return false;
    xcb_connection_t* c = m_x->connection;
    const qint64 deadline = now() + timeoutNs;
    for (;;) {
        while (xcb_generic_event_t* generic = xcb_poll_for_event(c)) {
            Event event;
            event.ns = now();
            bool known = false;
            // The top bit only marks events sent by another client, so it is masked off before
            // comparing.
            const int type = generic->response_type & 0x7f;
            if (type == m_x->damageEvent) {
                const auto* drawn = reinterpret_cast<xcb_damage_notify_event_t*>(generic);
                event.kind = Event::Drawn;
                event.rect =
                    QRect(drawn->area.x, drawn->area.y, drawn->area.width, drawn->area.height);
                known = true;
            } else if (type == XCB_MAP_NOTIFY) {
                const auto* mapped = reinterpret_cast<xcb_map_notify_event_t*>(generic);
                event.kind = Event::Mapped;
                event.window = mapped->window;
                // Override-redirect windows, such as menus and tooltips, are passed over.
                known = !mapped->override_redirect;
            }
            std::free(generic);
            if (known) {
                // placeOf waits for the server, so it runs after the event's time was taken and
                // does not shift it.
                if (event.kind == Event::Mapped)
                    event.rect = placeOf(event.window);
                if (handle(event))
                    return true;
            }
        }
        if (xcb_connection_has_error(c))
            return false;
        const qint64 left = deadline - now();
        if (left <= 0)
            return false;
        // Rounded up, so that less than a millisecond left does not become a zero wait and a busy
        // loop: 2,500,000 ns waits 3 ms. Longer waits are cut into 100 ms steps.
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        (void)poll(&fd, 1, int(std::min<qint64>(left / 1'000'000 + 1, 100)));
    }
}

void XProbe::drain() {
    waitFor([](const Event&) { return false; }, 0);
}

// Each rectangle inside the area restarts the quiet period from its own time. With 50 ms of quiet
// and drawing at 10 and 40 ms, the wait ends at 90 ms and gives 40 ms.
qint64 XProbe::lastDrawnBeforeQuiet(const QRect& area, qint64 quietNs, qint64 timeoutNs) {
    const qint64 deadline = now() + timeoutNs;
    qint64 last = -1;
    qint64 quietFrom = now();
    while (now() < deadline) {
        const bool drew = waitFor(
            [&](const Event& event) {
                if (event.kind != Event::Drawn || !event.rect.intersects(area))
                    return false;
                last = event.ns;
                return true;
            },
            std::min(deadline - now(), quietFrom + quietNs - now()));
        if (!drew && now() >= quietFrom + quietNs)
            break;
        if (drew)
            quietFrom = last;
    }
    return last;
}

void XProbe::tap(std::uint32_t keysym) {
    if (!m_x->ok)
        return;
    xcb_connection_t* c = m_x->connection;
    auto known = m_x->keycodes.find(keysym);
    if (known == m_x->keycodes.end()) {
        const xcb_setup_t* setup = xcb_get_setup(c);
        xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
            c,
            xcb_get_keyboard_mapping(c, setup->min_keycode,
                                     std::uint8_t(setup->max_keycode - setup->min_keycode + 1)),
            nullptr);
        std::uint8_t keycode = 0;
        if (map) {
            const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
            const int count = xcb_get_keyboard_mapping_keysyms_length(map);
            // The table holds one row of keysyms per keycode, so dividing the index by the row
            // length gives the row. With 7 a row and a lowest keycode of 8, index 30 is keycode
            // 12. The first match wins.
            for (int i = 0; i < count && !keycode; ++i) {
                if (syms[i] == keysym)
                    keycode = std::uint8_t(setup->min_keycode + i / map->keysyms_per_keycode);
            }
            std::free(map);
        }
        // A keysym that was not found is kept as 0, which is no valid keycode, so the table is not
        // fetched again for it.
        known = m_x->keycodes.emplace(keysym, keycode).first;
    }
    const std::uint8_t keycode = known->second;
    if (!keycode)
        return;
    xcb_test_fake_input(c, XCB_KEY_PRESS, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    // xcb buffers requests; without the flush the key could sit unsent while the caller waits for
    // its effect.
    xcb_flush(c);
}

qint64 XProbe::roundTripNs() {
    if (!m_x->ok)
        return 0;
    xcb_connection_t* c = m_x->connection;
    const qint64 start = now();
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return now() - start;
}

// A window's own x and y are relative to its parent, which may be a window manager's frame, so its
// corner is translated to the root. A window already gone gives an empty rectangle.
QRect XProbe::placeOf(std::uint32_t window) {
    xcb_connection_t* c = m_x->connection;
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    if (!geometry)
        return {};
    xcb_translate_coordinates_reply_t* onRoot = xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, window, m_x->root, 0, 0), nullptr);
    QRect place(onRoot ? onRoot->dst_x : 0, onRoot ? onRoot->dst_y : 0, geometry->width,
                geometry->height);
    std::free(onRoot);
    std::free(geometry);
    return place;
}

void XProbe::focus(std::uint32_t window) {
    if (!m_x->ok)
        return;
    xcb_set_input_focus(m_x->connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    // Waiting for a reply makes sure the server has handled the focus change before a following
    // tap.
    std::free(
        xcb_get_input_focus_reply(m_x->connection, xcb_get_input_focus(m_x->connection), nullptr));
}

#else

// Empty but complete, as the unique_ptr needs the full type to destroy it.
struct XProbe::Connection {};

XProbe::XProbe() {
    // now() reads this clock even when there is no probe.
    m_clock.start();
}
XProbe::~XProbe() = default;
bool XProbe::ok() const {
    return false;
}
bool XProbe::waitFor(const std::function<bool(const Event&)>&, qint64) {
    return false;
}
void XProbe::drain() {
}
qint64 XProbe::lastDrawnBeforeQuiet(const QRect&, qint64, qint64) {
    return -1;
}
void XProbe::tap(std::uint32_t) {
}
qint64 XProbe::roundTripNs() {
    return 0;
}
QRect XProbe::placeOf(std::uint32_t) {
    return {};
}
void XProbe::focus(std::uint32_t) {
}

#endif

/*
 * Edits the _NET_WM_STATE property of an X11 window by two routes. Before mapping, the property is
 * read, extended and written back directly; once the window is mapped the window manager owns it,
 * so the change goes as a client message to the root window. Both routes look up their atoms by
 * name at each call and end with a flush, as xcb only queues requests.
 */
#include "TaskbarHint.h"

#include <QGuiApplication>
#include <QWidget>
#include <xcb/xcb.h>

#include <cstdlib>
#include <vector>

namespace {

// Null before the application object exists and on platforms other than X11; both public methods
// then return at once.
xcb_connection_t *connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Waits for the server's reply. The 0 lets the server create an atom it does not know yet, so
// XCB_ATOM_NONE here means that the request failed. The reply is malloc'd by xcb and freed here.
xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 0, uint16_t(strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t value = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return value;
}

} // namespace

void TaskbarHint::setInitialSkipTaskbar(QWidget *window)
{
    xcb_connection_t *c = connection();
    // The handle is tested before winId(), because winId() would itself create a native window.
    if (!c || !window || !window->windowHandle())
        return;
    const auto id = xcb_window_t(window->winId());
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    const xcb_atom_t skip = atom(c, "_NET_WM_STATE_SKIP_TASKBAR");
    if (state == XCB_ATOM_NONE || skip == XCB_ATOM_NONE)
        return;
    // The states already set stay; the skip state is added once.
    std::vector<xcb_atom_t> atoms;
    const xcb_get_property_cookie_t cookie = xcb_get_property(c, 0, id, state, XCB_ATOM_ATOM, 0, 64);
    if (xcb_get_property_reply_t *reply = xcb_get_property_reply(c, cookie, nullptr)) {
        if (reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
            const auto *values = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
            // The length is in bytes and an atom takes four, so 8 bytes give 2 atoms.
            atoms.assign(values, values + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
    }
    for (xcb_atom_t a : atoms)
        if (a == skip)
            return;
    atoms.push_back(skip);
    // Replace mode overwrites the whole property, which is why the list read above is written back
    // with the new atom at its end.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32, uint32_t(atoms.size()), atoms.data());
    xcb_flush(c);
}

void TaskbarHint::requestSkipTaskbar(QWidget *window, bool skip)
{
    xcb_connection_t *c = connection();
    if (!c || !window || !window->windowHandle())
        return;
    const auto id = xcb_window_t(window->winId());
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    const xcb_atom_t skipTaskbar = atom(c, "_NET_WM_STATE_SKIP_TASKBAR");
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (state == XCB_ATOM_NONE || skipTaskbar == XCB_ATOM_NONE || !screen)
        return;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = id;
    event.type = state;
    event.data.data32[0] = skip ? 1 : 0; // add, remove
    event.data.data32[1] = skipTaskbar;
    event.data.data32[2] = 0;
    event.data.data32[3] = 1; // from an application
    xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(c);
}

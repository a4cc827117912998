/*
 * Talks to the X server and the window manager over the xcb connection that Qt already holds.
 * State is changed by two routes: properties written straight onto the window, which a window
 * manager reads when it starts managing it, and client messages to the root window, which ask for
 * a change to a window already managed. The connection is looked up again on each call, and
 * without one the functions return early. Atoms are not cached, so each name used costs a round
 * trip to the server.
 */
#include "platform/X11Desktop.h"

#include <QtGui/QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace pinwharf::X11Desktop {

namespace {

// Borrowed from Qt, so callers must never disconnect it. Null before the application object exists
// and on platforms other than xcb.
xcb_connection_t* x11DesktopConnection()
{
    auto* app = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return app ? app->connection() : nullptr;
}

xcb_window_t x11DesktopRoot(xcb_connection_t* c)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    return it.rem ? it.data->root : xcb_window_t(XCB_WINDOW_NONE);
}

// Passing 0 for only-if-exists creates an atom the server does not know yet, so XCB_ATOM_NONE
// comes back only when the request itself fails. The reply is malloc'ed by xcb and freed here.
xcb_atom_t x11DesktopAtom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply
        = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

void x11DesktopClientMessage(xcb_connection_t* c, xcb_window_t window, xcb_atom_t type, const uint32_t (&data)[5])
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    for (int i = 0; i < 5; ++i)
        event.data.data32[i] = data[i];
    // The event goes to the root window while `event.window` names the target: the window manager
    // selects the substructure masks on the root, and that is how it receives the request.
    xcb_send_event(c, 0, x11DesktopRoot(c),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c);
}

constexpr uint32_t kAllDesktops = 0xFFFFFFFF;
constexpr uint32_t kStateRemove = 0;
constexpr uint32_t kStateAdd = 1;
constexpr uint32_t kSourceApplication = 1;

} // namespace

bool isAvailable()
{
    return x11DesktopConnection() != nullptr;
}

Qt::MouseButtons pointerButtons()
{
    xcb_connection_t* c = x11DesktopConnection();
    if (!c)
        return Qt::NoButton;
    xcb_query_pointer_reply_t* reply = xcb_query_pointer_reply(c, xcb_query_pointer(c, x11DesktopRoot(c)), nullptr);
    if (!reply)
        return Qt::NoButton;
    // Copied out because the reply is freed before the bits are tested. X button 2 is the middle
    // one: a mask of 0x500 (0x100 and 0x400) gives left and right.
    const uint16_t mask = reply->mask;
    free(reply);
    Qt::MouseButtons buttons;
    if (mask & XCB_BUTTON_MASK_1)
        buttons |= Qt::LeftButton;
    if (mask & XCB_BUTTON_MASK_2)
        buttons |= Qt::MiddleButton;
    if (mask & XCB_BUTTON_MASK_3)
        buttons |= Qt::RightButton;
    return buttons;
}

void prepareForAllDesktops(quintptr window)
{
    xcb_connection_t* c = x11DesktopConnection();
    if (!c || !window)
        return;
    const auto w = static_cast<xcb_window_t>(window);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, x11DesktopAtom(c, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1,
                        &kAllDesktops);
    const xcb_atom_t sticky = x11DesktopAtom(c, "_NET_WM_STATE_STICKY");
    // Appending keeps states already in the list, which a replace would erase.
    xcb_change_property(c, XCB_PROP_MODE_APPEND, w, x11DesktopAtom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1, &sticky);
    xcb_flush(c);
}

void requestAllDesktops(quintptr window)
{
    xcb_connection_t* c = x11DesktopConnection();
    if (!c || !window)
        return;
    const auto w = static_cast<xcb_window_t>(window);
    x11DesktopClientMessage(c, w, x11DesktopAtom(c, "_NET_WM_DESKTOP"), {kAllDesktops, kSourceApplication, 0, 0, 0});
    // The layout is action, first state, second state (0 for none), source.
    x11DesktopClientMessage(c, w, x11DesktopAtom(c, "_NET_WM_STATE"),
                            {kStateAdd, x11DesktopAtom(c, "_NET_WM_STATE_STICKY"), 0, kSourceApplication, 0});
}

void requestKeepAbove(quintptr window, bool above)
{
    xcb_connection_t* c = x11DesktopConnection();
    if (!c || !window)
        return;
    x11DesktopClientMessage(c, static_cast<xcb_window_t>(window), x11DesktopAtom(c, "_NET_WM_STATE"),
                            {above ? kStateAdd : kStateRemove, x11DesktopAtom(c, "_NET_WM_STATE_ABOVE"), 0,
                             kSourceApplication, 0});
}

void setUserTime(quintptr window, quint32 time)
{
    xcb_connection_t* c = x11DesktopConnection();
    // A user time of 0 tells the window manager not to focus the window when it is mapped, so an
    // unknown time is not written.
    if (!c || !window || time == 0)
        return;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window),
                        x11DesktopAtom(c, "_NET_WM_USER_TIME"), XCB_ATOM_CARDINAL, 32, 1, &time);
    xcb_flush(c);
}

} // namespace pinwharf::X11Desktop

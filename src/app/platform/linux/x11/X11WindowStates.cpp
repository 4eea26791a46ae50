/*
 * Sends EWMH client messages about this application's own top-level windows over the X connection
 * Qt already holds, and asks whether a compositing manager owns its selection. Each public
 * function first fetches Qt's connection and returns false when there is none or no window was
 * given. Otherwise it interns the atoms it needs, sends one or two messages to the root window,
 * flushes, and returns true, which only says that the request went out. X11WindowStateRequests
 * forwards to these functions and adds a platform-name check to the compositor query.
 */
#include "app/platform/linux/x11/X11WindowStates.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace kestravin::X11WindowStates {

namespace {

// Action codes for the first data word of a _NET_WM_STATE message, as EWMH defines them.
constexpr uint32_t netWmStateRemove = 0;
constexpr uint32_t netWmStateAdd = 1;
// Source indication 2 marks a request as made on the user's behalf, the way a pager or taskbar
// would.
constexpr uint32_t sourcePager = 2;
// A _NET_WM_DESKTOP value that EWMH reads as all desktops, not as a desktop index.
constexpr uint32_t allVirtualDesktops = 0xFFFFFFFF;

// Borrows the connection that Qt's xcb platform opened, so requests go out on the same connection
// that created the windows. The result is null when there is no application object or Qt runs on
// another platform, and every caller then returns false.
xcb_connection_t* connection()
{
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Uses the first screen in the connection setup and yields XCB_WINDOW_NONE if the setup lists
// none.
xcb_window_t rootOf(xcb_connection_t* c)
{
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    return screen ? screen->root : xcb_window_t(XCB_WINDOW_NONE);
}

xcb_atom_t atom(xcb_connection_t* c, const QByteArray& name)
{
    // With only_if_exists set to 0 the server creates the atom if it is missing. A failed reply
    // gives XCB_ATOM_NONE.
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.constData());
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(c, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// A client message to the root window, the way EWMH wants requests about a
// managed window to be sent.
void sendToRoot(xcb_connection_t* c, xcb_window_t window, xcb_atom_t type, const uint32_t (&data)[5])
{
    // The event is zero-initialised, so the sequence number and any unset fields go out as zero.
    xcb_client_message_event_t event {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    for (int i = 0; i < 5; ++i) {
        event.data.data32[i] = data[i];
    }
    // The substructure masks are the ones EWMH asks for, so the window manager, which selects
    // SubstructureRedirect on the root, receives the message. Propagate is 0.
    xcb_send_event(c, 0, rootOf(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char*>(&event));
}

} // namespace

bool keepAboveOnEveryVirtualDesktop(QWindow* window)
{
    xcb_connection_t* c = connection();
    if (c == nullptr || window == nullptr) {
        return false;
    }
    // winId() makes Qt create the native window if it has none yet, so the id is a real X window.
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t state = atom(c, QByteArrayLiteral("_NET_WM_STATE"));
    const xcb_atom_t above = atom(c, QByteArrayLiteral("_NET_WM_STATE_ABOVE"));
    const xcb_atom_t sticky = atom(c, QByteArrayLiteral("_NET_WM_STATE_STICKY"));
    const xcb_atom_t wmDesktop = atom(c, QByteArrayLiteral("_NET_WM_DESKTOP"));
    // Source 1: a normal application.
    sendToRoot(c, id, state, { netWmStateAdd, above, sticky, 1, 0 });
    // The desktop request goes out as its own message because _NET_WM_DESKTOP is a separate
    // property from the state list.
    sendToRoot(c, id, wmDesktop, { allVirtualDesktops, 1, 0, 0, 0 });
    // Without the flush the messages could sit in xcb's output buffer until Qt next flushes.
    xcb_flush(c);
    return true;
}

bool requestActivation(QWindow* window)
{
    xcb_connection_t* c = connection();
    if (c == nullptr || window == nullptr) {
        return false;
    }
    const xcb_atom_t active = atom(c, QByteArrayLiteral("_NET_ACTIVE_WINDOW"));
    // The last argument of the request is the currently active window, here 0, and the timestamp
    // is XCB_CURRENT_TIME.
    sendToRoot(c, static_cast<xcb_window_t>(window->winId()), active, { sourcePager, XCB_CURRENT_TIME, 0, 0, 0 });
    xcb_flush(c);
    return true;
}

bool setAbove(QWindow* window, bool above)
{
    xcb_connection_t* c = connection();
    if (c == nullptr || window == nullptr) {
        return false;
    }
    const xcb_atom_t state = atom(c, QByteArrayLiteral("_NET_WM_STATE"));
    const xcb_atom_t aboveAtom = atom(c, QByteArrayLiteral("_NET_WM_STATE_ABOVE"));
    // The source indication is the fourth word, 1 for a normal application, as in
    // keepAboveOnEveryVirtualDesktop.
    sendToRoot(c, static_cast<xcb_window_t>(window->winId()), state,
        { above ? netWmStateAdd : netWmStateRemove, aboveAtom, 0, 1, 0 });
    xcb_flush(c);
    return true;
}

bool restackAbove(QWindow* window, unsigned int sibling)
{
    xcb_connection_t* c = connection();
    if (c == nullptr || window == nullptr) {
        return false;
    }
    const xcb_atom_t restack = atom(c, QByteArrayLiteral("_NET_RESTACK_WINDOW"));
    sendToRoot(c, static_cast<xcb_window_t>(window->winId()), restack,
        { sourcePager, static_cast<uint32_t>(sibling), XCB_STACK_MODE_ABOVE, 0, 0 });
    xcb_flush(c);
    return true;
}

bool compositingManagerRunning()
{
    xcb_connection_t* c = connection();
    if (c == nullptr) {
        return false;
    }
    // EWMH puts a compositing manager in charge of screen N by making it own the selection
    // _NET_WM_CM_SN. Only screen 0 is checked here.
    const xcb_atom_t selection = atom(c, QByteArrayLiteral("_NET_WM_CM_S0"));
    if (selection == XCB_ATOM_NONE) {
        return false;
    }
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> reply(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr), &std::free);
    // A failed reply counts as no compositor.
    return reply && reply->owner != XCB_WINDOW_NONE;
}

} // namespace kestravin::X11WindowStates

namespace kestravin {

bool X11WindowStateRequests::keepAboveOnEveryVirtualDesktop(QWindow* window)
{
    return X11WindowStates::keepAboveOnEveryVirtualDesktop(window);
}

bool X11WindowStateRequests::requestActivation(QWindow* window)
{
    return X11WindowStates::requestActivation(window);
}

bool X11WindowStateRequests::setAbove(QWindow* window, bool above)
{
    return X11WindowStates::setAbove(window, above);
}

bool X11WindowStateRequests::restackAbove(QWindow* window, unsigned int sibling)
{
    return X11WindowStates::restackAbove(window, sibling);
}

// The result is true on any platform other than xcb, so callers keep translucent windows there.
bool X11WindowStateRequests::compositingManagerRunning()
{
    // Installed before Qt's platform is known: off X11 (offscreen) there is
    // no compositor to ask, and translucent windows are drawn as they are.
    return QGuiApplication::platformName() != QStringLiteral("xcb") || X11WindowStates::compositingManagerRunning();
}

} // namespace kestravin

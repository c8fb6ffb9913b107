/*
 * Asks the window manager to start a keyboard move by sending it a client message through Qt's own
 * xcb connection. Each check that fails returns false before the pointer is ungrabbed or anything
 * is sent, so the caller can still move the window another way. The helpers above the entry point
 * wait for the server's replies, so the call makes several round trips.
 */
#include "window/skin/x11_move.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWindow>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace zorivel::skin {
namespace {

// xcb allocates replies with malloc and leaves them to the caller, so they go back through free,
// not delete.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename Reply>
using ReplyPointer = std::unique_ptr<Reply, FreeReply>;

// The 0 makes the server create a name it doesn't know, so XCB_ATOM_NONE here means that the
// request failed, not that the atom is unsupported. Support is checked separately by
// managerSupports().
xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    const ReplyPointer<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// Whether the window manager lists `wanted` among what it supports.
bool managerSupports(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t wanted) {
    const xcb_atom_t supported = atom(connection, "_NET_SUPPORTED");
    const ReplyPointer<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, supported, XCB_ATOM_ATOM, 0, 4096),
        nullptr));
    // A property that isn't set comes back as a reply with format 0, so this covers a missing list
    // too.
    if (!reply || reply->format != 32) {
        return false;
    }
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes and an atom takes four: 240 bytes make 60 atoms. The request's limit
    // of 4096 counts four-byte units, so at most 4096 atoms are looked at.
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    for (int i = 0; i < count; ++i) {
        if (atoms[i] == wanted) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool startX11KeyboardMove(QWindow* window) {
    // Only Qt's X11 platform: others (the offscreen one among them) may
    // offer the interface with no connection behind it.
    if (window == nullptr || QGuiApplication::platformName() != QLatin1String("xcb")) {
        return false;
    }
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    if (connection == nullptr) {
        return false;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    if (screen == nullptr) {
        return false;
    }
    const xcb_window_t root = screen->root;
    const xcb_atom_t moveResize = atom(connection, "_NET_WM_MOVERESIZE");
    if (moveResize == XCB_ATOM_NONE || !managerSupports(connection, root, moveResize)) {
        return false;
    }
    const ReplyPointer<xcb_query_pointer_reply_t> pointer(
        xcb_query_pointer_reply(connection, xcb_query_pointer(connection, root), nullptr));
    if (!pointer) {
        return false;
    }
    // The window manager takes the pointer for the move: nothing of ours may
    // hold it.
    xcb_ungrab_pointer(connection, XCB_CURRENT_TIME);

    constexpr std::uint32_t kMoveKeyboard = 10;
    constexpr std::uint32_t kNoButton = 0;
    constexpr std::uint32_t kFromAnApplication = 1;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(window->winId());
    message.type = moveResize;
    // Root coordinates are signed; the cast keeps the bit pattern, so -5 travels as 0xFFFFFFFB.
    message.data.data32[0] = static_cast<std::uint32_t>(pointer->root_x);
    message.data.data32[1] = static_cast<std::uint32_t>(pointer->root_y);
    message.data.data32[2] = kMoveKeyboard;
    message.data.data32[3] = kNoButton;
    message.data.data32[4] = kFromAnApplication;
    // The event goes to the root window with the substructure masks, which is how it reaches the
    // window manager and not the window named in it.
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    // xcb only queues requests; without the flush the message could wait in the buffer. True means
    // that the request was sent, not that the move has begun.
    xcb_flush(connection);
    return true;
}

}  // namespace zorivel::skin

/*
 * Talks to the X server over Qt's own xcb connection to find a window's place, ask the window
 * manager for a keyboard move, call it off, and read the pointer buttons. The public functions
 * first get the connection and its root window, and answer with nothing or false, or do nothing,
 * where either is lacking. Queries block until the server replies, while move requests are client
 * messages sent to the root and flushed. X11MoveWatch polls the window's place against the one
 * noted at its construction to tell whether a move began.
 */
#include "window/chrome/x11_move.h"

#include <xcb/xcb.h>

#include <QCursor>
#include <QGuiApplication>
#include <QWindow>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace zorivel::chrome {
namespace {

// xcb hands out replies allocated with malloc, so they go back through free and not delete.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename Reply>
using ReplyPointer = std::unique_ptr<Reply, FreeReply>;

// Qt's own X connection, on Qt's X11 platform only: others (the offscreen
// one among them) may offer the interface with no connection behind it.
xcb_connection_t* qtConnection() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return nullptr;
    }
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

// Takes the root of the first screen in the setup data. Callers read XCB_WINDOW_NONE as having no
// X server to talk to.
xcb_window_t rootOf(xcb_connection_t* connection) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    return screen != nullptr ? screen->root : xcb_window_t{XCB_WINDOW_NONE};
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    // The 0 is only_if_exists: a name the server does not know yet is created, so XCB_ATOM_NONE
    // means that the request failed, not that the name is unknown.
    const ReplyPointer<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The one window a WINDOW property of `window` names; nothing when the
// property is missing, of another type, or `window` is gone.
std::optional<xcb_window_t> windowProperty(xcb_connection_t* connection, xcb_window_t window,
                                           xcb_atom_t property) {
    // An error is ours to free. When there was none the pointer stays null and free does nothing.
    xcb_generic_error_t* error = nullptr;
    const ReplyPointer<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, XCB_ATOM_WINDOW, 0, 1),
        &error));
    std::free(error);
    // One 32-bit unit was asked for, so a good answer has format 32 and 4 bytes. A missing
    // property, or one of another type, comes back without value bytes and fails here.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 4) {
        return std::nullopt;
    }
    return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
}

// Whether an EWMH window manager is running: the root's
// _NET_SUPPORTING_WM_CHECK names a window whose own property names itself.
// A manager that has exited (or was killed) may leave the root's property
// and its _NET_SUPPORTED list behind, naming a window that is gone.
bool managerIsAlive(xcb_connection_t* connection, xcb_window_t root) {
    const xcb_atom_t check = atom(connection, "_NET_SUPPORTING_WM_CHECK");
    if (check == XCB_ATOM_NONE) {
        return false;
    }
    const std::optional<xcb_window_t> named = windowProperty(connection, root, check);
    // If the named window is gone the second lookup is empty, and an empty optional never equals a
    // filled one, so a property left behind on the root does not pass.
    return named && *named != XCB_WINDOW_NONE &&
           windowProperty(connection, *named, check) == named;
}

// Whether the window manager lists `wanted` among what it supports.
bool managerSupports(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t wanted) {
    const xcb_atom_t supported = atom(connection, "_NET_SUPPORTED");
    // The length counts 32-bit units, so up to 4096 atoms are read.
    const ReplyPointer<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, supported, XCB_ATOM_ATOM, 0, 4096),
        nullptr));
    // A missing property is answered with format 0, which reads as not supported.
    if (!reply || reply->format != 32) {
        return false;
    }
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    for (int i = 0; i < count; ++i) {
        if (atoms[i] == wanted) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::optional<QPoint> x11OriginOnScreen(QWindow* window) {
    xcb_connection_t* connection = window != nullptr ? qtConnection() : nullptr;
    const xcb_window_t root =
        connection != nullptr ? rootOf(connection) : xcb_window_t{XCB_WINDOW_NONE};
    if (root == XCB_WINDOW_NONE) {
        return std::nullopt;
    }
    // Translating the window's own 0,0 to the root gives its screen place even when a window
    // manager has put it inside a frame window; its plain geometry would then be relative to that
    // frame.
    const ReplyPointer<xcb_translate_coordinates_reply_t> reply(xcb_translate_coordinates_reply(
        connection,
        xcb_translate_coordinates(connection, static_cast<xcb_window_t>(window->winId()), root, 0,
                                  0),
        nullptr));
    if (!reply) {
        return std::nullopt;
    }
    return QPoint(reply->dst_x, reply->dst_y);
}

bool requestX11KeyboardMove(QWindow* window) {
    xcb_connection_t* connection = window != nullptr ? qtConnection() : nullptr;
    const xcb_window_t root =
        connection != nullptr ? rootOf(connection) : xcb_window_t{XCB_WINDOW_NONE};
    // Liveness is checked before the supported list, because a list that outlasted its manager
    // would say yes with nobody there to act on the request.
    if (root == XCB_WINDOW_NONE || !managerIsAlive(connection, root)) {
        return false;
    }
    const xcb_atom_t moveResize = atom(connection, "_NET_WM_MOVERESIZE");
    if (moveResize == XCB_ATOM_NONE || !managerSupports(connection, root, moveResize)) {
        return false;
    }
    // Asked of the server and not of QCursor, because the message needs X root pixels and Qt's
    // positions may be scaled.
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
    // EWMH fixes the order of the five data words: root x, root y, direction, button, source.
    message.data.data32[0] = static_cast<std::uint32_t>(pointer->root_x);
    message.data.data32[1] = static_cast<std::uint32_t>(pointer->root_y);
    message.data.data32[2] = kMoveKeyboard;
    message.data.data32[3] = kNoButton;
    message.data.data32[4] = kFromAnApplication;
    // The message goes to the root, where a window manager selects these events; the window to be
    // moved is named only in message.window.
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    // xcb buffers requests, so without the flush the ungrab and the message could wait until
    // something else is sent.
    xcb_flush(connection);
    return true;
}

// Sends the same kind of message with the cancel direction. The words not set here stay 0 from the
// braces. It does not check for a live manager, as nothing is reported back to the caller.
void cancelX11Move(QWindow* window) {
    xcb_connection_t* connection = window != nullptr ? qtConnection() : nullptr;
    const xcb_window_t root =
        connection != nullptr ? rootOf(connection) : xcb_window_t{XCB_WINDOW_NONE};
    const xcb_atom_t moveResize =
        root != XCB_WINDOW_NONE ? atom(connection, "_NET_WM_MOVERESIZE") : xcb_atom_t{XCB_ATOM_NONE};
    if (moveResize == XCB_ATOM_NONE) {
        return;
    }
    constexpr std::uint32_t kCancel = 11;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(window->winId());
    message.type = moveResize;
    message.data.data32[2] = kCancel;
    message.data.data32[4] = 1;  // from an application
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
}

bool x11ButtonHeld() {
    xcb_connection_t* connection = qtConnection();
    const xcb_window_t root =
        connection != nullptr ? rootOf(connection) : xcb_window_t{XCB_WINDOW_NONE};
    if (root == XCB_WINDOW_NONE) {
        return false;
    }
    const ReplyPointer<xcb_query_pointer_reply_t> pointer(
        xcb_query_pointer_reply(connection, xcb_query_pointer(connection, root), nullptr));
    // Wheel steps arrive in X as buttons 4 and 5, so only the first three count as held.
    constexpr std::uint16_t kButtons = XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3;
    return pointer && (pointer->mask & kButtons) != 0;
}

// The window's place and the pointer are noted here, so a shift that happened earlier is not seen
// as a move. The window is kept as a plain pointer and read on each poll: it must outlive the
// watch.
X11MoveWatch::X11MoveWatch(QWindow* window, QObject* parent)
    : QObject(parent),
      window_(window),
      pointerAtStart_(QCursor::pos()),
      windowAtStart_(x11OriginOnScreen(window)) {
    sinceStart_.start();
    connect(&poll_, &QTimer::timeout, this, &X11MoveWatch::poll);
    poll_.start(kPoll);
}

void X11MoveWatch::poll() {
    const std::optional<QPoint> place = x11OriginOnScreen(window_);
    // If the place could not be read at the start or cannot be read now, there is nothing to
    // compare, so the watch ends without a signal just as it does at the limit.
    if (!place || !windowAtStart_ || std::chrono::milliseconds(sinceStart_.elapsed()) > kLimit) {
        poll_.stop();
        deleteLater();
        return;
    }
    if (*place != *windowAtStart_) {
        // The timer stops before the signal: a slot that runs its own event loop could otherwise
        // let poll run again and signal twice.
        poll_.stop();
        emit started();
        deleteLater();
        return;
    }
    // Patience starts running at the first poll that finds the pointer more than 3 away from its
    // start, across and down added (2 and 2 make 4, enough), and is not restarted. A pointer left
    // alone never starts it.
    if (!sincePointerMoved_.isValid() &&
        (QCursor::pos() - pointerAtStart_).manhattanLength() > 3) {
        sincePointerMoved_.start();
    }
    // With polls 20 ms apart and a patience of 150 ms, the verdict falls about 160 ms after the
    // pointer was seen to move.
    if (sincePointerMoved_.isValid() && std::chrono::milliseconds(sincePointerMoved_.elapsed()) > kPatience) {
        poll_.stop();
        emit notStarted();
        deleteLater();
    }
}

}  // namespace zorivel::chrome

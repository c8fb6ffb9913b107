#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <optional>

class QWindow;

namespace zorivel::chrome {

// Where the X server has `window`'s top left corner on the screen; nothing
// off Qt's X11 platform.
std::optional<QPoint> x11OriginOnScreen(QWindow* window);

// Asks the X11 window manager for its keyboard move of `window`
// (_NET_WM_MOVERESIZE_MOVE_KEYBOARD), started from where the pointer is now:
// the window then follows the pointer and the arrow keys until a click,
// Enter or Escape, as after Move in a system menu. Qt's own system move
// starts from the last press on the window, wherever the pointer has gone
// since, and so makes the window jump when started from a menu or a key.
// False where no live window manager lists the request among what it
// supports; true says the request went out, not that the move started (see
// X11MoveWatch): fluxbox lists it and ignores the keyboard move.
bool requestX11KeyboardMove(QWindow* window);

// Calls off a move asked of the window manager that did not start, so that
// it lets go of the pointer it may have taken for it.
void cancelX11Move(QWindow* window);

// Whether a pointer button is down now, as the X server has it: seen also
// while another client (the window manager) holds the pointer.
bool x11ButtonHeld();

// Tells whether a move asked of the window manager started: started() once
// the window has moved, notStarted() once the pointer has gone on moving for
// kPatience while the window stayed put. A window manager may take the
// pointer for the move and then never move the window (fluxbox, which moves
// only while a button is held). Either comes once, after which the watch
// deletes itself; with neither within kLimit (the pointer left alone and
// clicked) it ends silently.
class X11MoveWatch : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kPoll{20};
    static constexpr std::chrono::milliseconds kPatience{150};
    static constexpr std::chrono::milliseconds kLimit{60000};

    // A child of `parent`; watches `window` and the pointer from now on.
    X11MoveWatch(QWindow* window, QObject* parent);

signals:
    void started();
    void notStarted();

private:
    void poll();

    QWindow* window_;
    QPoint pointerAtStart_;
    std::optional<QPoint> windowAtStart_;
    QElapsedTimer sinceStart_;
    QElapsedTimer sincePointerMoved_;
    QTimer poll_;
};

}  // namespace zorivel::chrome

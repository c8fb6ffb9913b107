#pragma once

class QWindow;

namespace zorivel::skin {

// Hands `window` to the X11 window manager's keyboard move
// (_NET_WM_MOVERESIZE_MOVE_KEYBOARD), started from where the pointer is now:
// the window then follows the pointer and the arrow keys until a click,
// Enter or Escape, as after Move in a system menu. Qt's own system move
// starts from the last press on the window, wherever the pointer has gone
// since, and so makes the window jump when started from a menu or a key.
// False where there is no X11 window manager that offers the move.
bool startX11KeyboardMove(QWindow* window);

}  // namespace zorivel::skin

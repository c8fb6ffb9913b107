#pragma once

#include <QIcon>

namespace zorivel::window {

// The 32 x 32 picture that is both the window's and the application's icon.
QIcon appIcon();

}  // namespace zorivel::window

#include "launcher/display_check.h"

#include <QtGlobal>

namespace zorivel::app {

std::string missingDisplay() {
    // A platform chosen by hand (offscreen, eglfs, vnc, ...) may need no
    // display server at all; leave that to Qt.
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        return {};
    }
    if (!qEnvironmentVariableIsEmpty("DISPLAY") ||
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        return {};
    }
    return "no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
           "use --print to show a saying in the terminal";
}

}  // namespace zorivel::app

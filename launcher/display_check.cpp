#include "launcher/display_check.h"

#include <cstdlib>

namespace zorivel::app {

namespace {

bool isEmpty(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr || value[0] == '\0';
}

}  // namespace

std::string missingDisplay() {
    // A platform chosen by hand (offscreen, eglfs, vnc, ...) may need no
    // display server at all; leave that to Qt.
    if (!isEmpty("QT_QPA_PLATFORM")) {
        return {};
    }
    if (!isEmpty("DISPLAY") || !isEmpty("WAYLAND_DISPLAY")) {
        return {};
    }
    return "no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
           "use --print to show a saying in the terminal";
}

}  // namespace zorivel::app

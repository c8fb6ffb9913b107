#include "window/chrome/window_placement.h"

#include <QGuiApplication>

namespace zorivel::chrome {

bool programPlacesWindows() {
    // "wayland", "wayland-egl", "wayland-xcomposite-…": every Wayland flavour.
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

}  // namespace zorivel::chrome

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zorivel::app {

// Why the window cannot open here, or empty when it can be tried: no display
// named at all, or only displays that do not answer. Without this Qt would
// abort with a long message about platform plugins. Only local displays are
// tried; a platform chosen by hand (QT_QPA_PLATFORM) and a display on another
// host are left to the window, which says in one line when it cannot open.
std::string missingDisplay();

// The local socket an X display name such as ":0", ":1.0" or "unix:2" is
// served on, or nothing for a display on another host or a name that is not
// an X display's.
std::optional<std::string> localXDisplaySocket(std::string_view display);

// The socket of a Wayland display: WAYLAND_DISPLAY as it is when it is a
// path, else inside the runtime directory; nothing without one.
std::optional<std::string> waylandDisplaySocket(std::string_view display,
                                                std::string_view runtimeDirectory);

}  // namespace zorivel::app

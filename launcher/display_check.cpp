#include "launcher/display_check.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace zorivel::app {

namespace {

std::string_view environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string_view(value) : std::string_view();
}

bool isDigits(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// Connects to a local stream socket and hangs up at once: enough to know that
// a server listens there. A Unix socket answers or refuses at once, so this
// never waits. With `abstract`, the name is in Linux's abstract namespace,
// where X servers listen besides the file.
bool answers(const std::string& path, bool abstract) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    if (path.size() + offset >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                               path.size() + (abstract ? 0 : 1));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return true;  // cannot tell; let the window try
    }
    int result = 0;
    do {
        result = connect(fd, reinterpret_cast<const sockaddr*>(&address), length);
    } while (result != 0 && errno == EINTR);
    close(fd);
    return result == 0;
}

}  // namespace

std::optional<std::string> localXDisplaySocket(std::string_view display) {
    // host:number[.screen]; no host, or "unix", is this machine's socket.
    const std::size_t colon = display.rfind(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view host = display.substr(0, colon);
    if (!host.empty() && host != "unix") {
        return std::nullopt;
    }
    std::string_view number = display.substr(colon + 1);
    number = number.substr(0, number.find('.'));
    if (!isDigits(number)) {
        return std::nullopt;
    }
    return "/tmp/.X11-unix/X" + std::string(number);
}

std::optional<std::string> waylandDisplaySocket(std::string_view display,
                                                std::string_view runtimeDirectory) {
    if (display.empty()) {
        return std::nullopt;
    }
    if (display.front() == '/') {
        return std::string(display);
    }
    if (runtimeDirectory.empty()) {
        return std::nullopt;
    }
    return std::string(runtimeDirectory) + '/' + std::string(display);
}

std::string missingDisplay() {
    if (!environment("QT_QPA_PLATFORM").empty()) {
        return {};
    }
    const std::string_view x = environment("DISPLAY");
    const std::string_view wayland = environment("WAYLAND_DISPLAY");
    if (x.empty() && wayland.empty()) {
        return "no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
               "use --print to show a saying in the terminal";
    }
    // Qt takes the first display that opens, so one that answers is enough.
    bool xAnswers = false;
    if (!x.empty()) {
        const std::optional<std::string> socket = localXDisplaySocket(x);
        xAnswers = !socket || answers(*socket, true) || answers(*socket, false);
    }
    bool waylandAnswers = false;
    if (!wayland.empty()) {
        const std::optional<std::string> socket =
            waylandDisplaySocket(wayland, environment("XDG_RUNTIME_DIR"));
        waylandAnswers = socket && answers(*socket, false);
    }
    if (xAnswers || waylandAnswers) {
        return {};
    }
    if (wayland.empty()) {
        return "cannot open display " + std::string(x);
    }
    if (x.empty()) {
        return "cannot open Wayland display " + std::string(wayland);
    }
    return "cannot open display " + std::string(x) + " nor Wayland display " + std::string(wayland);
}

}  // namespace zorivel::app

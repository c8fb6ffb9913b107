/*
 * Writes text whole to a descriptor, keeping the first failure, and fills standard descriptors
 * found closed at start-up. The flags from takeClosedStandardDescriptors must reach the Output
 * constructor, because a write to the /dev/null now in that place would succeed and hide the loss.
 */
#include "launcher/output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zorivel::app {

Output::Output(int fd, bool closed) : fd_(fd) {
    if (closed)
        failure_ = std::strerror(EBADF);
}

bool Output::write(std::string_view text) {
    while (!failed() && !text.empty()) {
        const ssize_t n = ::write(fd_, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so EIO stands for it; trying again could loop
            // forever.
            failure_ = std::strerror(n < 0 ? errno : EIO);
            break;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return !failed();
}

ClosedStandardDescriptors takeClosedStandardDescriptors() {
    bool closed[3] = {};
    for (int fd = 0; fd < 3; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        closed[fd] = true;
        // The lowest free descriptor is this one; /dev/null holds its place.
        const int held = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (held >= 0 && held != fd)
            ::close(held);
    }
    return {closed[0], closed[1], closed[2]};
}

}  // namespace zorivel::app

/*
 * Pairs an atomic flag with an eventfd: the flag answers quick checks, the descriptor wakes a
 * poll() already asleep. cancel() sets both and reset() clears both. waitFor() polls the
 * descriptor without reading it, so one cancel ends later waits too.
 */
#include "retrieval/http/canceller.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "retrieval/http/http_error.h"

namespace zorivel::http {

// Non-blocking, so neither the write in cancel() nor the read in reset() can hang.
Canceller::Canceller() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (fd_ < 0)
        throw HttpError(std::string("cannot create an event descriptor: ") + std::strerror(errno));
}

Canceller::~Canceller() {
    close(fd_);
}

void Canceller::cancel() {
    cancelled_.store(true, std::memory_order_release);
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(fd_, &one, sizeof one);
}

void Canceller::reset() {
    // Only a cancel writes to the descriptor, and it sets the flag first: a
    // clear flag means there is nothing to drain, and no system call is spent
    // on every request to find that out.
    if (!cancelled_.exchange(false, std::memory_order_acq_rel))
        return;
    // One read takes the whole count back to zero, however many cancels added to it.
    std::uint64_t drained = 0;
    [[maybe_unused]] const ssize_t n = read(fd_, &drained, sizeof drained);
}

WaitResult waitFor(int fd, short events, std::chrono::milliseconds timeout,
                   const Canceller& canceller) {
    if (canceller.cancelled())
        return WaitResult::cancelled;
    pollfd fds[2] = {{fd, events, 0}, {canceller.fd(), POLLIN, 0}};
    // Fixed once, so a wait broken by a signal resumes with the time left, not the full timeout.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const int ms = static_cast<int>(std::max<std::int64_t>(0, left.count()));
        const int n = poll(fds, 2, ms);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw HttpError(std::string("poll failed: ") + std::strerror(errno));
        }
        // Tested before readiness: when both come together, the cancel wins.
        if (fds[1].revents != 0 || canceller.cancelled())
            return WaitResult::cancelled;
        // Also reached on POLLERR or POLLHUP, which poll() reports unasked, so ready does not
        // promise that the next call on fd succeeds.
        if (n > 0)
            return WaitResult::ready;
        if (std::chrono::steady_clock::now() >= deadline)
            return WaitResult::timedOut;
    }
}

}  // namespace zorivel::http

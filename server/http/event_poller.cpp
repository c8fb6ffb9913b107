/*
 * Waits on an epoll instance for a loop's descriptors, with an eventfd registered beside them so
 * that another thread can end the wait by writing to it. The constructor registers that eventfd
 * under the reserved key before a caller can add anything. The wait empties the eventfd itself but
 * still passes the event on, so the count it returns includes it.
 */
#include "server/http/event_poller.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace zorivel::sayings::http {

EventPoller::EventPoller()
    : epoll_(::epoll_create1(EPOLL_CLOEXEC)), wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (epoll_ < 0 || wakeFd_ < 0 || !add(wakeFd_, kWakeKey, EPOLLIN)) {
        // Saved first, since the closes may overwrite errno. A constructor that throws runs no
        // destructor, so whatever was opened is closed here.
        const int error = errno;
        closeAll();
        throw std::system_error(error, std::generic_category(), "cannot make an event loop");
    }
}

EventPoller::~EventPoller() {
    closeAll();
}

void EventPoller::closeAll() {
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
        wakeFd_ = -1;
    }
    if (epoll_ >= 0) {
        ::close(epoll_);
        epoll_ = -1;
    }
}

bool EventPoller::add(int fd, std::uint64_t key, std::uint32_t events) {
    epoll_event event{};
    event.events = events;
    // The kernel hands this value back with each event of fd, so a caller must not register a
    // descriptor of its own under kWakeKey.
    event.data.u64 = key;
    return ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) == 0;
}

void EventPoller::remove(int fd) {
    epoll_event ignored{};
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, &ignored);
}

std::size_t EventPoller::wait(std::span<epoll_event> ready, int timeoutMs) {
    const int count = ::epoll_wait(epoll_, ready.data(), static_cast<int>(ready.size()), timeoutMs);
    if (count <= 0) {
        return 0;  // EINTR: nothing ready yet, the loop looks again
    }
    for (int i = 0; i < count; ++i) {
        if (ready[static_cast<std::size_t>(i)].data.u64 == kWakeKey) {
            // Level-triggered: taken here, or the loop would spin on it.
            // Cleared before the read, so that a wake after it writes again.
            woken_.store(false, std::memory_order_release);
            // Reading an eventfd takes 8 bytes and sets its count back to zero, so one read is
            // enough however many writes came before it.
            std::uint64_t wakes = 0;
            [[maybe_unused]] const auto got = ::read(wakeFd_, &wakes, sizeof wakes);
        }
    }
    return static_cast<std::size_t>(count);
}

void EventPoller::wake() {
    if (!woken_.exchange(true, std::memory_order_acq_rel)) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto put = ::write(wakeFd_, &one, sizeof one);
    }
}

}  // namespace zorivel::sayings::http

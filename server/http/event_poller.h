#pragma once

#include <sys/epoll.h>

#include <atomic>
#include <cstdint>
#include <span>

namespace zorivel::sayings::http {

// One serving loop's epoll instance. A connection is registered once, when
// it is accepted, for input and output edges both, as nginx registers it:
// waiting for a next request or for room to write then costs no system call,
// where a reactor that re-arms each wait makes an epoll_ctl per request.
// Any thread may wake the loop; everything else is the loop's own thread's.
class EventPoller {
public:
    // Events carrying this key are the poller's own wake-ups, not a socket's.
    static constexpr std::uint64_t kWakeKey = ~std::uint64_t{0};

    // Throws std::system_error when the kernel gives no epoll or eventfd.
    EventPoller();
    ~EventPoller();
    EventPoller(const EventPoller&) = delete;
    EventPoller& operator=(const EventPoller&) = delete;

    // Reports fd's `events` under `key` until fd is closed or removed;
    // false (errno set) when the kernel refuses it.
    bool add(int fd, std::uint64_t key, std::uint32_t events);
    void remove(int fd);

    // Waits at most timeoutMs (0: not at all) and fills `ready`; the count
    // filled. A wake-up is among them as kWakeKey, already taken.
    std::size_t wait(std::span<epoll_event> ready, int timeoutMs);

    // From any thread: the loop's wait, now or next, returns. Wakes coming
    // together before the loop takes one cost one write.
    void wake();

private:
    void closeAll();

    int epoll_ = -1;
    int wakeFd_ = -1;
    std::atomic<bool> woken_{false};
};

}  // namespace zorivel::sayings::http

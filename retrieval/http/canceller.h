#pragma once

#include <atomic>
#include <chrono>

namespace zorivel::http {

// Lets another thread wake a request's waits at once. Every wait of the
// request polls this descriptor beside its socket.
class Canceller {
public:
    Canceller();
    ~Canceller();
    Canceller(const Canceller&) = delete;
    Canceller& operator=(const Canceller&) = delete;

    // Any thread: wakes the current and every later wait until reset().
    void cancel();
    // The request's thread, before a new request: clears an earlier cancel.
    void reset();
    bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }

    int fd() const { return fd_; }

private:
    int fd_;
    std::atomic<bool> cancelled_{false};
};

enum class WaitResult { ready, timedOut, cancelled };

// Waits until fd is ready for events (POLLIN or POLLOUT), the time runs out,
// or the request is cancelled.
WaitResult waitFor(int fd, short events, std::chrono::milliseconds timeout,
                   const Canceller& canceller);

}  // namespace zorivel::http

#pragma once

#include <chrono>
#include <cstdint>

namespace zorivel::testing {

// A listening socket on 127.0.0.1 at a free port, and a stop signal that
// wakes every wait of the test server that owns it.
class LoopbackListener {
public:
    // who names the server in the error thrown when the socket cannot be made.
    explicit LoopbackListener(const char* who);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    std::uint16_t port() const { return port_; }

    // The next accepted connection, sending without Nagle delays so that
    // pieces go out as scripted; -1 once stopped.
    int acceptNext() const;
    // Waits for fd to be ready; false when stopped or on error.
    bool wait(int fd, short events, int timeoutMs) const;
    // Sleeps; false when woken by the stop.
    bool sleepFor(std::chrono::milliseconds time) const;
    // Wakes every wait, for good.
    void stop();

private:
    int listenFd_ = -1;
    int stopFd_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace zorivel::testing

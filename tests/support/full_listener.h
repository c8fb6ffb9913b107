#pragma once

#include <cstdint>
#include <string>

namespace zorivel::testing {

// A loopback listener that never accepts and whose accept queue is full, so
// a further connect stays unanswered in SYN_SENT (the kernel drops its
// SYNs): a client is held in its connecting phase.
class FullListener {
public:
    FullListener();
    ~FullListener();
    FullListener(const FullListener&) = delete;
    FullListener& operator=(const FullListener&) = delete;

    std::string url() const;
    // Whether a connection to this listener is waiting in SYN_SENT.
    bool someoneConnecting() const;

private:
    int listenFd_ = -1;
    int filler_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace zorivel::testing

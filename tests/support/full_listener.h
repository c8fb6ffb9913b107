#pragma once

#include <cstdint>
#include <string>

namespace zorivel::testing {

// A loopback listener that never accepts and whose accept queue is full, so
// a further connect stays unanswered in SYN_SENT (the kernel drops its
// SYNs): a client is held in its connecting phase.
class FullListener {
public:
    // On 127.0.0.1 at a free port by default; any numeric address (IPv4 or
    // IPv6) and port otherwise, to stand as one dead address among live ones.
    explicit FullListener(const std::string& address = "127.0.0.1", std::uint16_t port = 0);
    ~FullListener();
    FullListener(const FullListener&) = delete;
    FullListener& operator=(const FullListener&) = delete;

    std::uint16_t port() const { return port_; }
    std::string url() const;
    // Whether a connection to this listener is waiting in SYN_SENT.
    bool someoneConnecting() const;

private:
    int listenFd_ = -1;
    int filler_ = -1;
    bool ipv6_ = false;
    std::string address_;
    std::uint16_t port_ = 0;
};

}  // namespace zorivel::testing

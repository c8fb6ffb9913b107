#pragma once

#include <cstdint>
#include <string>

namespace zorivel::testing {

// A loopback listener that never accepts and whose accept queue is full, so
// a further connect stays unanswered in SYN_SENT (the kernel drops its
// SYNs): a client is held in its connecting phase. It takes an address and
// port that a server left moments ago (SO_REUSEADDR), to stand in its place.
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

    // How many connection attempts the kernel has dropped at full listeners
    // in the calling process's network namespace so far (ListenDrops in
    // /proc/net/netstat). A SYN to a full listener is counted as it
    // arrives, so a client that dials one is seen without any timing; a
    // private network holds no other traffic to count.
    static std::uint64_t attemptsDropped();

private:
    int listenFd_ = -1;
    int filler_ = -1;
    bool ipv6_ = false;
    std::string address_;
    std::uint16_t port_ = 0;
};

}  // namespace zorivel::testing

#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "retrieval/http/canceller.h"

namespace zorivel::http {

// One TCP connection: owns the socket, and every wait on it is bounded and
// wakes at a cancel. Errors throw HttpError naming the peer.
class Connection {
public:
    using Clock = std::chrono::steady_clock;

    // Resolves host and connects to the first of its addresses to answer
    // (connectFirstAnswering), all within timeout.
    Connection(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout,
               const Canceller& canceller);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Whether an idle kept connection is unfit for the next request: the
    // server closed it, or sent bytes no request asked for.
    bool unusable(std::chrono::milliseconds wait);

    void sendAll(std::string_view bytes, Clock::time_point deadline);

    // Receives up to size bytes; 0 means the server closed. Waits at most
    // idleLimit for data, and never past deadline.
    std::size_t receive(char* data, std::size_t size, std::chrono::milliseconds idleLimit,
                        Clock::time_point deadline);

    const std::string& host() const { return host_; }
    std::uint16_t port() const { return port_; }
    const std::string& peerName() const { return peerName_; }

private:
    void waitReady(short events, std::chrono::milliseconds idleLimit, Clock::time_point deadline);

    int fd_ = -1;
    std::string host_;
    std::uint16_t port_;
    std::string peerName_;  // host:port, for messages
    const Canceller& canceller_;
};

}  // namespace zorivel::http

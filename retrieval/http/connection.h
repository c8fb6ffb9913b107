#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "retrieval/http/address_race.h"
#include "retrieval/http/canceller.h"
#include "retrieval/http/tls_client.h"
#include "retrieval/http/tls_module.h"

namespace zorivel::http {

// One TCP connection, plain or with TLS over it: owns the socket and the
// TLS stream, and every wait on them is bounded and wakes at a cancel.
// Whatever runs over it sends and receives plain bytes. Errors throw
// HttpError naming the peer.
class Connection {
public:
    using Clock = std::chrono::steady_clock;

    // Resolves host and connects to the first of its addresses to answer
    // (connectFirstAnswering), all within timeout; tryFirst, when the name
    // still has it, before the others.
    Connection(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout,
               const Canceller& canceller, const PeerAddress* tryFirst = nullptr);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Turns the connection into TLS to the host it was made for: the
    // handshake and the check of the server's certificate, by deadline,
    // the end of the set-up's limit, and with no wait for the server
    // longer than idleLimit.
    void startTls(const TlsClient& tls, Clock::time_point deadline,
                  std::chrono::milliseconds limit, std::chrono::milliseconds idleLimit);
    bool secure() const { return tlsStream_ != nullptr; }
    // Whether the TLS handshake resumed an earlier session.
    bool resumed() const;

    // Whether an idle kept connection is unfit for the next request: the
    // server closed it, or sent bytes no request asked for. Over TLS,
    // messages of the protocol itself (session tickets) are read past.
    bool unusable(std::chrono::milliseconds wait);

    void sendAll(std::string_view bytes, Clock::time_point deadline);

    // Receives up to size bytes; 0 means the server closed. Waits at most
    // idleLimit for data, and never past deadline.
    std::size_t receive(char* data, std::size_t size, std::chrono::milliseconds idleLimit,
                        Clock::time_point deadline);

    const std::string& host() const { return host_; }
    std::uint16_t port() const { return port_; }
    const std::string& peerName() const { return peerName_; }
    // The address the connection was made on.
    const PeerAddress& address() const { return address_; }

private:
    void waitReady(short events, std::chrono::milliseconds idleLimit, Clock::time_point deadline);
    bool tlsUnusable(std::chrono::milliseconds wait);
    std::size_t receiveTls(char* data, std::size_t size, std::chrono::milliseconds idleLimit,
                           Clock::time_point deadline);
    void sendAllTls(std::string_view bytes, Clock::time_point deadline);

    int fd_ = -1;
    const ZorivelTlsEngine* tls_ = nullptr;
    TlsStream tlsStream_;
    std::string host_;
    std::uint16_t port_;
    std::string peerName_;  // host:port, for messages
    PeerAddress address_;
    const Canceller& canceller_;
};

}  // namespace zorivel::http

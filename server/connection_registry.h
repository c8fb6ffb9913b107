#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace zorivel::sayings {

// A client's address without its port: IPv4 addresses as IPv4-mapped IPv6.
struct ClientAddress {
    std::array<std::uint8_t, 16> bytes{};
    friend bool operator==(const ClientAddress&, const ClientAddress&) = default;
};

struct ClientAddressHash {
    std::size_t operator()(const ClientAddress& address) const;
};

struct ConnectionLimits {
    std::size_t total = 16384;
    std::size_t perAddress = 4096;
    // From the request line's arrival until the whole request, body
    // included, is in.
    std::chrono::milliseconds head = std::chrono::seconds(5);
    // From the end of an answer (or the connection's start) until the next
    // request is in: a kept connection waiting for the next press, or a
    // client trickling its request line.
    std::chrono::milliseconds idle = std::chrono::seconds(30);
};

// Why the registry ends a connection itself.
enum class CloseReason {
    Refused,      // full, and no idle connection to make room: answer 503
    Evicted,      // idle, and the oldest when room was needed: close quietly
    HeadTimeout,  // the request took too long to arrive: answer 408
    IdleTimeout,  // idle for too long: close quietly
};

// Keeps account of every open connection for the caps and time limits the
// HTTP library does not keep itself: a total and a per-address cap that close
// the oldest idle connection to make room, a deadline for a request to
// arrive in full, and one for idleness that holds even while a client
// trickles bytes. Thread-safe; the library's threads report to it.
//
// The registry never touches a socket: it hands the descriptor and the
// reason to the closer, while the connection is still open (the closer runs
// under the registry's lock, and a connection leaves the registry before its
// descriptor is closed).
class ConnectionRegistry {
public:
    using Clock = std::chrono::steady_clock;
    using Closer = std::function<void(int fd, CloseReason reason)>;
    struct Connection;

    ConnectionRegistry(ConnectionLimits limits, Closer closer);
    ~ConnectionRegistry();
    ConnectionRegistry(const ConnectionRegistry&) = delete;
    ConnectionRegistry& operator=(const ConnectionRegistry&) = delete;

    // A new connection, idle until its request line arrives. When the caps
    // leave no room even after closing idle ones, the new connection is
    // handed to the closer as refused; it is tracked either way until
    // closed() is called for it.
    Connection* opened(int fd, const ClientAddress& address, Clock::time_point now);
    // The connection is gone; its record is freed.
    void closed(Connection* connection);

    // A request line arrived: the head deadline starts.
    void requestBegun(Connection* connection, Clock::time_point now);
    // The request is in and its answer queued.
    void answerQueued(Connection* connection);
    // The answer has gone: idle again.
    void answerDone(Connection* connection, Clock::time_point now);

    // Ends the connections whose deadline has passed.
    void expire(Clock::time_point now);

    // Connections between a request line and the end of its answer.
    std::size_t busy() const;

private:
    struct AddressSlot;
    struct List;

    void endLocked(Connection* connection, CloseReason reason);
    void unlinkLocked(Connection* connection);
    bool makeRoomLocked(AddressSlot& slot);

    const ConnectionLimits limits_;
    const Closer closer_;
    mutable std::mutex mutex_;
    std::unordered_map<ClientAddress, std::unique_ptr<AddressSlot>, ClientAddressHash> addresses_;
    std::unique_ptr<List> idle_;
    std::unique_ptr<List> head_;
    std::size_t live_ = 0;
    std::size_t busy_ = 0;
};

}  // namespace zorivel::sayings

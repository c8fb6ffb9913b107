#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace zorivel::sayings::http {

// A client's address without its port: IPv4 addresses as IPv4-mapped IPv6.
struct ClientAddress {
    std::array<std::uint8_t, 16> bytes{};
    friend bool operator==(const ClientAddress&, const ClientAddress&) = default;
};

struct ClientAddressHash {
    std::size_t operator()(const ClientAddress& address) const;
};

struct CapLimits {
    std::size_t total = 16384;
    std::size_t perAddress = 4096;
};

// The caps on open connections, in total and per address, shared by every
// serving thread; each connection is counted from its admission until it
// leaves or is told to give way. Touched only when a connection opens or
// closes, never per request.
//
// Room is made fairly: an address at its own cap gives up the connection of
// its that has been idle longest; when the total is reached, the address
// holding the most connections gives way first (its longest idle connection
// if it has one, else its longest open), so that a few addresses holding many
// connections cannot shut every other client out. When the newcomer's own
// address holds the most, only its own idle connections make room, else the
// newcomer is refused.
class ConnectionCaps {
public:
    class Member {
    public:
        virtual ~Member() = default;
        // Whether the connection waits between requests, and since when (any
        // steadily rising count above 0); its thread sets it.
        void setIdle(bool idle, std::int64_t since) {
            idleSince_.store(idle ? since : 0, std::memory_order_relaxed);
        }

    protected:
        // Called, under the caps' lock and from any thread, on a connection
        // that no longer counts: it is to close, with 503 if a request is
        // under way. Must only hand the work to the connection's own thread.
        virtual void giveWay() = 0;

    private:
        friend class ConnectionCaps;
        struct AddressSlot* slot_ = nullptr;
        Member* prev_ = nullptr;
        Member* next_ = nullptr;
        std::atomic<std::int64_t> idleSince_{1};
    };

    explicit ConnectionCaps(CapLimits limits);
    ~ConnectionCaps();
    ConnectionCaps(const ConnectionCaps&) = delete;
    ConnectionCaps& operator=(const ConnectionCaps&) = delete;

    // Counts the member in, making room if needed; false: no room, the member
    // is not counted and is to be refused.
    bool admit(Member& member, const ClientAddress& address);
    // The member closes; nothing when it is not counted (any more).
    void leave(Member& member);

    std::size_t total() const;

private:
    void unlinkLocked(Member& member);
    static Member* longestIdle(const AddressSlot& slot);

    const CapLimits limits_;
    mutable std::mutex mutex_;
    std::unordered_map<ClientAddress, std::unique_ptr<AddressSlot>, ClientAddressHash> slots_;
    std::size_t total_ = 0;
};

}  // namespace zorivel::sayings::http

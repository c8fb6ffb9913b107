#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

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
// its that has been idle longest (idle: between requests, after at least one
// answer or a silence as long as the head's limit since the accept, with
// none waiting unread in its socket, so that no request is dropped
// unanswered); when the total is reached, the address
// holding the most connections gives way first (its longest idle connection
// if it has one, else its longest open), so that a few addresses holding many
// connections cannot shut every other client out. When the newcomer's own
// address holds the most, only its own idle connections make room, else the
// newcomer is refused.
class ConnectionCaps {
public:
    // Tells a member that must give way, by its id, on the member's own
    // thread: the caller holds the caps' lock and must not touch the
    // member itself, which its thread may be closing.
    class Shedder {
    public:
        virtual void shed(std::uint64_t id) = 0;

    protected:
        ~Shedder() = default;
    };

    class Member {
    public:
        // fd: the member's socket, open while the member is counted.
        Member(Shedder& shedder, std::uint64_t id, int fd)
            : shedder_(shedder), id_(id), fd_(fd) {}
        Member(const Member&) = delete;
        Member& operator=(const Member&) = delete;
        // Whether the connection waits between requests, and since when (any
        // steadily rising count above 0); its thread sets it.
        void setIdle(bool idle, std::int64_t since) {
            idleSince_.store(idle ? since : 0, std::memory_order_relaxed);
        }
        std::uint64_t id() const { return id_; }

    protected:
        ~Member() = default;

    private:
        friend class ConnectionCaps;
        // Idle, and nothing of a next request waiting unread in the socket.
        bool idleAndEmpty() const;

        Shedder& shedder_;
        const std::uint64_t id_;
        const int fd_;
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
    void recountLocked(AddressSlot& slot, std::size_t count);
    static Member* longestIdle(const AddressSlot& slot);

    const CapLimits limits_;
    mutable std::mutex mutex_;
    std::unordered_map<ClientAddress, std::unique_ptr<AddressSlot>, ClientAddressHash> slots_;
    std::size_t total_ = 0;
    // The addresses by the connections they hold, so that the one holding
    // the most is found without a walk over them all.
    std::vector<AddressSlot*> byCount_;
    std::size_t most_ = 0;
};

}  // namespace zorivel::sayings::http

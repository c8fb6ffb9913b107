/*
 * Tracks connections through their phases under one mutex and decides which to end. A connection
 * goes from Idle to Head, Answering and back to Idle, and may end on the way; a move takes it off
 * the lists its old phase put it on before adding it to new ones. Lists grow at the tail, so with
 * times that don't run backwards the front is the oldest, and eviction and expiry look only there.
 * Ending calls the closer and drops the live counts, while the record stays until it is reported
 * closed.
 */
#include "server/connection_registry.h"

#include <string_view>

namespace zorivel::sayings {

namespace {

struct Links {
    ConnectionRegistry::Connection* prev = nullptr;
    ConnectionRegistry::Connection* next = nullptr;
};

// A list threaded through the connections themselves, oldest first; the
// member pointer says which of a connection's links it uses.
template <Links ConnectionRegistry::Connection::*L>
class IntrusiveList {
public:
    using Connection = ConnectionRegistry::Connection;
    Connection* front() const { return head_; }
    void pushBack(Connection* c) {
        (c->*L).prev = tail_;
        (c->*L).next = nullptr;
        (tail_ ? (tail_->*L).next : head_) = c;
        tail_ = c;
    }
    // Takes constant time, using the connection's own links. It must be on this list: one with
    // null links would set both head and tail to null and lose the rest.
    void remove(Connection* c) {
        Links& links = c->*L;
        (links.prev ? (links.prev->*L).next : head_) = links.next;
        (links.next ? (links.next->*L).prev : tail_) = links.prev;
        links = {};
    }

private:
    Connection* head_ = nullptr;
    Connection* tail_ = nullptr;
};

// Idle connections are on two lists, Head ones on one, the others on none. Head and Answering make
// up the busy count.
enum class Phase { Idle, Head, Answering, Ended };

}  // namespace

struct ConnectionRegistry::Connection {
    int fd;
    // Not owned; the slot stays until its last member is closed.
    AddressSlot* slot;
    Phase phase = Phase::Idle;
    // Start of the current idle or head period, which the limits are measured from.
    Clock::time_point since;
    Links timeline;    // in the idle or the head list
    Links neighbours;  // in its address's idle list
};

struct ConnectionRegistry::List : IntrusiveList<&Connection::timeline> {};

struct ConnectionRegistry::AddressSlot {
    ClientAddress address;
    IntrusiveList<&Connection::neighbours> idle;
    std::size_t live = 0;
    std::size_t members = 0;  // live ones and those ended but not yet closed
};

std::size_t ClientAddressHash::operator()(const ClientAddress& address) const {
    return std::hash<std::string_view>{}(std::string_view(
        reinterpret_cast<const char*>(address.bytes.data()), address.bytes.size()));
}

ConnectionRegistry::ConnectionRegistry(ConnectionLimits limits, Closer closer)
    : limits_(limits),
      closer_(std::move(closer)),
      idle_(std::make_unique<List>()),
      head_(std::make_unique<List>()) {}

// Defined here because the unique_ptr members need List and AddressSlot to be complete types.
ConnectionRegistry::~ConnectionRegistry() = default;

ConnectionRegistry::Connection* ConnectionRegistry::opened(int fd, const ClientAddress& address,
                                                           Clock::time_point now) {
    const std::lock_guard lock(mutex_);
    auto& slot = addresses_[address];
    if (!slot) {
        slot = std::make_unique<AddressSlot>();
        slot->address = address;
    }
    auto* connection = new Connection{fd, slot.get(), Phase::Idle, now, {}, {}};
    ++slot->members;
    // Room is made before the newcomer is linked, so it can't be picked for eviction itself.
    if (!makeRoomLocked(*slot)) {
        // A refused connection never enters the live counts; as it is Ended, closing it later
        // gives up only its membership.
        connection->phase = Phase::Ended;
        closer_(fd, CloseReason::Refused);
        return connection;
    }
    ++slot->live;
    ++live_;
    idle_->pushBack(connection);
    slot->idle.pushBack(connection);
    return connection;
}

// The address cap comes first because an eviction there also lowers the total: if both caps are
// just reached, that one eviction serves for both. Only idle connections are evicted, so false
// means the cap concerned is filled by busy ones.
bool ConnectionRegistry::makeRoomLocked(AddressSlot& slot) {
    if (slot.live >= limits_.perAddress) {
        if (slot.idle.front() == nullptr) {
            return false;
        }
        endLocked(slot.idle.front(), CloseReason::Evicted);
    }
    if (live_ >= limits_.total) {
        if (idle_->front() == nullptr) {
            return false;
        }
        endLocked(idle_->front(), CloseReason::Evicted);
    }
    return true;
}

// Goes by the phase, so it must run before the phase is changed.
void ConnectionRegistry::unlinkLocked(Connection* connection) {
    switch (connection->phase) {
        case Phase::Idle:
            idle_->remove(connection);
            connection->slot->idle.remove(connection);
            break;
        case Phase::Head:
            head_->remove(connection);
            break;
        case Phase::Answering:
        case Phase::Ended:
            break;
    }
}

void ConnectionRegistry::endLocked(Connection* connection, CloseReason reason) {
    if (connection->phase == Phase::Head || connection->phase == Phase::Answering) {
        --busy_;
    }
    unlinkLocked(connection);
    connection->phase = Phase::Ended;
    --connection->slot->live;
    --live_;
    // The lock is held here and std::mutex can't be locked twice by one thread, so the closer must
    // not call back into the registry.
    closer_(connection->fd, reason);
}

void ConnectionRegistry::closed(Connection* connection) {
    const std::lock_guard lock(mutex_);
    // For an Ended connection the counts and lists were settled when it ended or was refused;
    // doing it again would count it down twice.
    if (connection->phase != Phase::Ended) {
        if (connection->phase != Phase::Idle) {
            --busy_;
        }
        unlinkLocked(connection);
        --connection->slot->live;
        --live_;
    }
    // Read before the delete, as the slot is still needed after it.
    AddressSlot* slot = connection->slot;
    delete connection;
    if (--slot->members == 0) {
        addresses_.erase(slot->address);
    }
}

void ConnectionRegistry::requestBegun(Connection* connection, Clock::time_point now) {
    const std::lock_guard lock(mutex_);
    // A connection already ended stays ended, and a second report during Head does not restart the
    // deadline.
    if (connection->phase != Phase::Idle) {
        return;
    }
    unlinkLocked(connection);
    connection->phase = Phase::Head;
    connection->since = now;
    head_->pushBack(connection);
    ++busy_;
}

void ConnectionRegistry::answerQueued(Connection* connection) {
    const std::lock_guard lock(mutex_);
    if (connection->phase != Phase::Head) {
        return;
    }
    // Off the head list, so no deadline applies while the answer is being sent.
    unlinkLocked(connection);
    connection->phase = Phase::Answering;
}

void ConnectionRegistry::answerDone(Connection* connection, Clock::time_point now) {
    const std::lock_guard lock(mutex_);
    // Head is accepted as well, for an answer that finishes without having been reported as
    // queued.
    if (connection->phase != Phase::Head && connection->phase != Phase::Answering) {
        return;
    }
    unlinkLocked(connection);
    --busy_;
    connection->phase = Phase::Idle;
    connection->since = now;
    idle_->pushBack(connection);
    connection->slot->idle.pushBack(connection);
}

void ConnectionRegistry::expire(Clock::time_point now) {
    const std::lock_guard lock(mutex_);
    // Ending the front takes it off the list, so the loop moves on and stops at the first one
    // still in time. With a limit of 30 s, one idle since second 10 ends at second 40 exactly.
    while (idle_->front() != nullptr && now - idle_->front()->since >= limits_.idle) {
        endLocked(idle_->front(), CloseReason::IdleTimeout);
    }
    while (head_->front() != nullptr && now - head_->front()->since >= limits_.head) {
        endLocked(head_->front(), CloseReason::HeadTimeout);
    }
}

std::size_t ConnectionRegistry::busy() const {
    const std::lock_guard lock(mutex_);
    return busy_;
}

}  // namespace zorivel::sayings

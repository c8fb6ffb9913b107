/*
 * Decides whether a new connection may be counted and which open one gives way for it. Each
 * address has a slot listing its members in order of admission, and slots with equal counts are
 * chained under byCount_, with most_ as the highest count in use. admit picks a victim, unlinks it
 * and tells its shedder, then links the newcomer; leave undoes the link. Both hold mutex_
 * throughout, as the lists, total_ and most_ must change together.
 */
#include "server/http/connection_caps.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <string_view>

namespace zorivel::sayings::http {

// Members and byCount_ keep raw pointers to a slot, so it may be erased only once its count is
// back to 0.
struct AddressSlot {
    ClientAddress address;
    ConnectionCaps::Member* first = nullptr;  // longest open first
    ConnectionCaps::Member* last = nullptr;
    std::size_t count = 0;
    // Its neighbours among the addresses holding as many connections.
    AddressSlot* prevSameCount = nullptr;
    AddressSlot* nextSameCount = nullptr;
};

std::size_t ClientAddressHash::operator()(const ClientAddress& address) const {
    return std::hash<std::string_view>{}(std::string_view(
        reinterpret_cast<const char*>(address.bytes.data()), address.bytes.size()));
}

ConnectionCaps::ConnectionCaps(CapLimits limits) : limits_(limits) {}

// Defined here, where AddressSlot is complete, because destroying the map's unique_ptrs needs the
// full type.
ConnectionCaps::~ConnectionCaps() = default;

bool ConnectionCaps::Member::idleAndEmpty() const {
    if (idleSince_.load(std::memory_order_relaxed) == 0) {
        return false;
    }
    // The parser may be empty while the next request already waits in the
    // socket, unread because the loop has not turned to it yet.
    int waiting = 0;
    // A failed ioctl counts as not empty, so the connection is kept rather than cut on a guess.
    return ::ioctl(fd_, FIONREAD, &waiting) == 0 && waiting == 0;
}

ConnectionCaps::Member* ConnectionCaps::longestIdle(const AddressSlot& slot) {
    Member* found = nullptr;
    std::int64_t foundSince = 0;
    for (Member* member = slot.first; member != nullptr; member = member->next_) {
        const std::int64_t since = member->idleSince_.load(std::memory_order_relaxed);
        // The socket is asked only of a connection that would be chosen.
        if (since != 0 && (found == nullptr || since < foundSince) && member->idleAndEmpty()) {
            found = member;
            foundSince = since;
        }
    }
    return found;
}

// Moves the slot from the chain of its old count to that of the new one; a count of 0 belongs to
// no chain.
void ConnectionCaps::recountLocked(AddressSlot& slot, std::size_t count) {
    if (slot.count != 0) {
        AddressSlot*& head = byCount_[slot.count];
        (slot.prevSameCount != nullptr ? slot.prevSameCount->nextSameCount : head) =
            slot.nextSameCount;
        if (slot.nextSameCount != nullptr) {
            slot.nextSameCount->prevSameCount = slot.prevSameCount;
        }
        slot.prevSameCount = slot.nextSameCount = nullptr;
    }
    slot.count = count;
    if (count != 0) {
        if (byCount_.size() <= count) {
            byCount_.resize(count + 1, nullptr);
        }
        // Looked up only after the resize, which may move the array.
        AddressSlot*& head = byCount_[count];
        slot.nextSameCount = head;
        if (head != nullptr) {
            head->prevSameCount = &slot;
        }
        head = &slot;
    }
    // Counts move by one: the most held falls by one at most at a time.
    most_ = std::max(most_, count);
    // If the sole slot at 3 drops to 2, it is already chained under 2, so the walk stops there.
    while (most_ != 0 && byCount_[most_] == nullptr) {
        --most_;
    }
}

void ConnectionCaps::unlinkLocked(Member& member) {
    AddressSlot& slot = *member.slot_;
    (member.prev_ != nullptr ? member.prev_->next_ : slot.first) = member.next_;
    (member.next_ != nullptr ? member.next_->prev_ : slot.last) = member.prev_;
    member.prev_ = member.next_ = nullptr;
    member.slot_ = nullptr;
    recountLocked(slot, slot.count - 1);
    --total_;
}

bool ConnectionCaps::admit(Member& member, const ClientAddress& address) {
    const std::lock_guard lock(mutex_);
    auto& owned = slots_[address];
    if (!owned) {
        owned = std::make_unique<AddressSlot>();
        owned->address = address;
    }
    AddressSlot& slot = *owned;
    Member* victim = nullptr;
    bool room = true;
    // At its own cap an address can only replace an idle connection of its own, even when the
    // total has room.
    if (slot.count >= limits_.perAddress) {
        victim = longestIdle(slot);
        room = victim != nullptr;
    } else if (total_ >= limits_.total) {
        // The address holding the most, the newcomer's own on a tie.
        AddressSlot* const top = slot.count == most_ ? &slot : byCount_[most_];
        if (top != &slot) {
            victim = longestIdle(*top);
            victim = victim != nullptr ? victim : top->first;
        } else {
            victim = longestIdle(slot);
        }
        room = victim != nullptr;
    }
    if (!room) {
        // The lookup above may have just created this slot; a refused address must not leave an
        // empty one behind.
        if (slot.count == 0) {
            slots_.erase(address);
        }
        return false;
    }
    if (victim != nullptr) {
        // Kept now because unlinking clears the victim's slot_.
        AddressSlot* emptied = victim->slot_;
        unlinkLocked(*victim);
        // The mutex is held and not recursive, so shed must not call back into admit or leave on
        // this thread.
        victim->shedder_.shed(victim->id_);
        // With a perAddress of 1, the newcomer's own slot drops to 0 here, yet it is about to be
        // filled again.
        if (emptied->count == 0 && emptied != &slot) {
            slots_.erase(emptied->address);
        }
    }
    member.slot_ = &slot;
    member.prev_ = slot.last;
    member.next_ = nullptr;
    (slot.last != nullptr ? slot.last->next_ : slot.first) = &member;
    slot.last = &member;
    recountLocked(slot, slot.count + 1);
    ++total_;
    return true;
}

void ConnectionCaps::leave(Member& member) {
    const std::lock_guard lock(mutex_);
    // A member already shed has no slot, so its later close does not lower the counts twice.
    if (member.slot_ == nullptr) {
        return;
    }
    AddressSlot* slot = member.slot_;
    unlinkLocked(member);
    if (slot->count == 0) {
        slots_.erase(slot->address);
    }
}

std::size_t ConnectionCaps::total() const {
    const std::lock_guard lock(mutex_);
    return total_;
}

}  // namespace zorivel::sayings::http

/*
 * Finds peers by port and exact host text in a short vector whose order is its age: remember()
 * puts a peer at the end, and a full vector drops its front.
 */
#include "retrieval/http/address_memory.h"

#include <algorithm>

namespace zorivel::http {

std::size_t AddressMemory::find(const std::string& host, std::uint16_t port) const {
    const auto at = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const Entry& e) { return e.port == port && e.host == host; });
    return static_cast<std::size_t>(at - entries_.begin());
}

// The pointer aims into the vector, so it holds only until the next remember() or forget().
const PeerAddress* AddressMemory::recall(const std::string& host, std::uint16_t port) const {
    const std::size_t at = find(host, port);
    return at == entries_.size() ? nullptr : &entries_[at].address;
}

void AddressMemory::remember(const std::string& host, std::uint16_t port,
                             const PeerAddress& address) {
    // Leaves one entry per peer, and a known peer evicts no other: 16 entries become 15 before the
    // size check.
    forget(host, port);
    if (entries_.size() >= kPeers)
        entries_.erase(entries_.begin());
    entries_.push_back({host, port, address});
}

void AddressMemory::forget(const std::string& host, std::uint16_t port) {
    if (const std::size_t at = find(host, port); at < entries_.size())
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace zorivel::http

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "retrieval/http/address_race.h"

namespace zorivel::http {

// The address each peer (host and port) was last reached on, so that the
// next connection to it tries that address first instead of racing from the
// resolver's first again: a client that lives long reconnects often (the
// server closes a kept connection after its idle limit), and a dead first
// address would cost each of those reconnects the attempt delay. RFC 8305 §4
// asks a client with a history of a destination's addresses to use it, as
// browsers do. Held by one client, for as long as it lives; it never grows
// past a few peers.
class AddressMemory {
public:
    // How many peers it keeps; the one used longest ago goes first.
    static constexpr std::size_t kPeers = 16;

    // The address to try first for host and port, or nullptr.
    const PeerAddress* recall(const std::string& host, std::uint16_t port) const;
    // The address a connection to host and port was just made on.
    void remember(const std::string& host, std::uint16_t port, const PeerAddress& address);
    // Setting up a connection to host and port failed: race from the start.
    void forget(const std::string& host, std::uint16_t port);

private:
    struct Entry {
        std::string host;
        std::uint16_t port;
        PeerAddress address;
    };
    // The index of host and port's entry, or the number of entries.
    std::size_t find(const std::string& host, std::uint16_t port) const;

    std::vector<Entry> entries_;  // the one used last at the end
};

}  // namespace zorivel::http

#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "retrieval/http/canceller.h"

struct addrinfo;

namespace zorivel::http {

// How long an attempt has the field to itself before the next address is
// tried beside it (RFC 8305 §5 recommends 250 ms).
inline constexpr std::chrono::milliseconds kAttemptDelay{250};

// One address of a peer (IP address and port), as the resolver gives it.
struct PeerAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;

    static PeerAddress of(const addrinfo& address);
    // The same family, IP address and port (and IPv6 scope).
    bool sameAs(const addrinfo& address) const;
};

// The order in which the resolver's addresses are tried, as indexes into
// families (each address's family, in the resolver's order). The families
// take turns, starting with the first address's (RFC 8305 §4), so a broken
// IPv6 route costs one attempt's delay and not one address after another;
// within a family the resolver's order stays. An address given as first
// (one that answered before) is taken out of its place and tried before
// all others, which keep that order.
std::vector<std::size_t> attemptOrder(const std::vector<int>& families,
                                      std::optional<std::size_t> first = std::nullopt);

// The socket that won a race, which the caller then owns, and its address.
struct RaceWinner {
    int fd = -1;
    PeerAddress address;
};

// Connects to host's addresses as browsers do (RFC 8305): the next attempt
// starts kAttemptDelay after the last one while earlier ones are still
// pending, or at once when one fails; the first to connect wins and every
// other attempt is closed. tryFirst, when it is one of the addresses, goes
// first. The whole race is bounded by timeout and ends at once on a cancel
// (RequestCancelled). Returns the connected non-blocking socket. When no
// address answers, the HttpError names each address tried with what became
// of it.
RaceWinner connectFirstAnswering(const addrinfo* addresses, const std::string& host,
                                 std::uint16_t port, std::chrono::milliseconds timeout,
                                 const Canceller& canceller, const PeerAddress* tryFirst = nullptr);

}  // namespace zorivel::http

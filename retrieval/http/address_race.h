#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "retrieval/http/canceller.h"

struct addrinfo;

namespace zorivel::http {

// How long an attempt has the field to itself before the next address is
// tried beside it (RFC 8305 §5 recommends 250 ms).
inline constexpr std::chrono::milliseconds kAttemptDelay{250};

// The order in which the resolver's addresses are tried, as indexes into
// families (each address's family, in the resolver's order). The families
// take turns, starting with the first address's (RFC 8305 §4), so a broken
// IPv6 route costs one attempt's delay and not one address after another;
// within a family the resolver's order stays.
std::vector<std::size_t> attemptOrder(const std::vector<int>& families);

// Connects to host's addresses as browsers do (RFC 8305): the next attempt
// starts kAttemptDelay after the last one while earlier ones are still
// pending, or at once when one fails; the first to connect wins and every
// other attempt is closed. The whole race is bounded by timeout and ends at
// once on a cancel (RequestCancelled). Returns the connected non-blocking
// socket, which the caller then owns. When no address answers, the HttpError
// names each address tried with what became of it.
int connectFirstAnswering(const addrinfo* addresses, const std::string& host, std::uint16_t port,
                          std::chrono::milliseconds timeout, const Canceller& canceller);

}  // namespace zorivel::http

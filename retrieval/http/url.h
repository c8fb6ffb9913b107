#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zorivel::http {

// The parts of an http address that a request needs.
struct Url {
    std::string host;  // as written, brackets of an IPv6 literal kept
    std::uint16_t port = 80;
    std::string target;  // path, document and query, sent as written
};

// Splits "http://host[:port]/path". A backslash counts as "/"; nothing is
// percent-encoded or decoded. Throws HttpError for anything else, including
// control characters and spaces, which would change the request's lines.
Url parseUrl(std::string_view address);

// The Host header's value: the host as written, the port only when not 80.
std::string hostHeader(const Url& url);

// The host without the brackets of an IPv6 literal, for the resolver.
std::string resolverHost(const Url& url);

}  // namespace zorivel::http

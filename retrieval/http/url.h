#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zorivel::http {

// The parts of an http address that a request needs.
struct Url {
    std::string host;  // as written, brackets of an IPv6 literal kept
    std::uint16_t port = 80;
    bool secure = false;  // https: the same request over TLS
    std::string target;   // path and query, sent as written
};

// Splits "http://host[:port]/path" or "https://host[:port]/path" (port 80
// or 443 when none is written). A backslash counts as "/"; a fragment
// ("#..."), which names a part of the page and never goes to the server, is
// dropped; nothing is percent-encoded or decoded. Throws HttpError for
// anything else, including control characters and spaces, which would change
// the request's lines.
Url parseUrl(std::string_view address);

// The address written back: the scheme + Host header value + target.
std::string formatUrl(const Url& url);

// "host:port", as messages name a peer and as the Host header carries it.
std::string hostAndPort(std::string_view host, std::uint16_t port);

// The scheme's own port: 80, or 443 for https.
std::uint16_t defaultPort(const Url& url);

// The Host header's value (RFC 9112 §3.2): the host as written, an IPv6
// literal in its brackets, the port only when not the scheme's own.
std::string hostHeader(const Url& url);

// The host without the brackets of an IPv6 literal, for the resolver.
std::string resolverHost(std::string_view host);

}  // namespace zorivel::http

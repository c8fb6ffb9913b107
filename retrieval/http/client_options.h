#pragma once

#include <chrono>
#include <cstddef>

namespace zorivel::http {

// Time limits of one request. The defaults are the program's; tests shorten them.
struct ClientOptions {
    // Resolving the name is not bounded; setting up the connection is: TCP
    // over all the addresses tried and, for https, the TLS handshake.
    std::chrono::milliseconds connectTimeout{120'000};
    // No data at all for this long fails the request with a read time-out;
    // the TLS handshake waits for the server no longer either.
    std::chrono::milliseconds readTimeout{30'000};
    // From the send to the end of the body: bounds a server that trickles.
    std::chrono::milliseconds requestTimeout{120'000};
    // Each wait for the body of an answer that fails for its status.
    std::chrono::milliseconds errorBodyTimeout{2'000};
    // Before reusing a kept connection: has the server closed it meanwhile?
    std::chrono::milliseconds probeWait{1};
};

// Sizes that bound what a server can make the client hold.
struct Limits {
    // A status, header or chunk-size line, without its line end.
    static constexpr std::size_t maxLine = 16'384;
    // All header lines of one answer, interim answers included.
    static constexpr std::size_t maxHeaderSection = 256 * 1024;
    // The body; a larger Content-Length fails before any of it is read.
    static constexpr std::size_t maxBody = 64 * 1024 * 1024;
    // One receive, and the largest piece of body taken at once.
    static constexpr std::size_t recvBuffer = 32'768;
    // Chunk sizes: 16 hex digits already overflow any sane body.
    static constexpr std::size_t maxChunkSizeDigits = 16;
    // The cookie store: cookies kept, and the bytes of one Set-Cookie value.
    static constexpr std::size_t maxCookies = 64;
    static constexpr std::size_t maxCookieBytes = 4096;
};

}  // namespace zorivel::http

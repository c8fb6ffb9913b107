/*
 * Recognises the session cookie in a request header and builds the value that sets a new one.
 */
#include "server/session_cookie.h"

namespace zorivel::sayings {

bool carriesSessionCookie(std::string_view cookieHeader) {
    // RFC 6265 §4.2.1: name=value pairs separated by "; ".
    while (!cookieHeader.empty()) {
        // With no ';' left, end is npos: substr takes the whole rest and the header becomes empty,
        // which ends the loop.
        const auto end = cookieHeader.find(';');
        std::string_view pair = cookieHeader.substr(0, end);
        cookieHeader.remove_prefix(end == std::string_view::npos ? cookieHeader.size() : end + 1);
        while (!pair.empty() && (pair.front() == ' ' || pair.front() == '\t')) {
            pair.remove_prefix(1);
        }
        const auto equals = pair.find('=');
        // The name must match exactly, case included. An empty value does not count, and the
        // search goes on to the next pair.
        if (equals != std::string_view::npos && pair.substr(0, equals) == kSessionCookieName &&
            equals + 1 < pair.size()) {
            return true;
        }
    }
    return false;
}

std::string newSessionCookie(RandomSource& random) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string cookie(kSessionCookieName);
    cookie += '=';
    for (int word = 0; word < 2; ++word) {
        const std::uint64_t bits = random.next();
        // Highest four bits first; shifts 60 down to 0 give 16 digits a word, leading zeros kept.
        for (int shift = 60; shift >= 0; shift -= 4) {
            cookie += kHex[(bits >> shift) & 0xFu];
        }
    }
    cookie += "; Path=/";
    return cookie;
}

}  // namespace zorivel::sayings

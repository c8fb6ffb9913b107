/*
 * Finds the session cookie's value by cutting a Cookie header at its semicolons, and builds the
 * Set-Cookie value that hands one out. The value found is a view into the caller's header, which
 * must outlive it.
 */
#include "server/pages/session_cookie.h"

namespace zorivel::sayings::pages {

std::optional<std::string_view> sessionCookieValue(std::string_view cookieHeader) {
    // RFC 6265 §4.2.1: name=value pairs separated by "; ".
    while (!cookieHeader.empty()) {
        const auto end = cookieHeader.find(';');
        std::string_view pair = cookieHeader.substr(0, end);
        // The last pair has no semicolon after it; taking the whole rest then empties the header
        // and ends the loop.
        cookieHeader.remove_prefix(end == std::string_view::npos ? cookieHeader.size() : end + 1);
        while (!pair.empty() && (pair.front() == ' ' || pair.front() == '\t')) {
            pair.remove_prefix(1);
        }
        const auto equals = pair.find('=');
        // The name must match exactly, case included. A pair with nothing after the equals sign is
        // passed over, so a later pair of the same name can still answer.
        if (equals != std::string_view::npos && pair.substr(0, equals) == kSessionCookieName &&
            equals + 1 < pair.size()) {
            std::string_view value = pair.substr(equals + 1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
                value.remove_suffix(1);
            }
            return value;
        }
    }
    return std::nullopt;
}

std::string sessionCookie(std::string_view value) {
    std::string cookie(kSessionCookieName);
    cookie += '=';
    cookie += value;
    cookie += "; Path=/";
    return cookie;
}

}  // namespace zorivel::sayings::pages

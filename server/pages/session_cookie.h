#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zorivel::sayings::pages {

inline constexpr std::string_view kSessionCookieName = "zorivel-session";

// The session cookie's value in a Cookie request header (its value), if the
// header carries the cookie with a value.
std::optional<std::string_view> sessionCookieValue(std::string_view cookieHeader);

// The Set-Cookie value that gives the client this session cookie: valid for
// the whole site and for as long as the client runs, so the client sends it
// back with every page.
std::string sessionCookie(std::string_view value);

}  // namespace zorivel::sayings::pages

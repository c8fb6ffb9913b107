#pragma once

#include <string>
#include <string_view>

#include "server/random_source.h"

namespace zorivel::sayings {

inline constexpr std::string_view kSessionCookieName = "zorivel-session";

// Whether a Cookie request header (its value) carries the session cookie.
bool carriesSessionCookie(std::string_view cookieHeader);

// A Set-Cookie value starting a new session: a random 128-bit id in hex,
// valid for the whole site so the client sends it with every page.
std::string newSessionCookie(RandomSource& random);

}  // namespace zorivel::sayings

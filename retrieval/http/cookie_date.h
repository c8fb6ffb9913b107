#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zorivel::http {

// A cookie's Expires date, read by the algorithm of RFC 6265 §5.1.1, which
// takes the many forms servers really send. Seconds since 1970-01-01 UTC, or
// none when the text is not a date.
std::optional<std::int64_t> parseCookieDate(std::string_view text);

}  // namespace zorivel::http

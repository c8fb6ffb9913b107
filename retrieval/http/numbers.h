#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// Readers for the numbers a server sends. Each is total: any input gives a
// value or "none", never undefined behaviour, so they can be fuzzed alone.
namespace zorivel::http {

// Content-Length: a trimmed decimal number. None for an empty, non-numeric or
// negative value (the body then runs until the server closes). A value too
// large for 64 bits saturates, so it fails the body limit instead of wrapping.
std::optional<std::int64_t> parseContentLength(std::string_view value);

// The status code: the status line's second space-separated field read as a
// decimal number, or -1 when it is not one.
int parseStatusCode(std::string_view statusLine);

enum class ChunkSizeError { none, unreadable, tooManyDigits };

struct ChunkSize {
    std::uint64_t value = 0;
    ChunkSizeError error = ChunkSizeError::none;
};

// A chunk-size line: hex digits, then optional blanks and chunk extensions
// after ";" (RFC 9112 §7.1.1), which are ignored. More hex digits than fit in
// 64 bits is an error rather than a wrapped size.
ChunkSize parseChunkSize(std::string_view line);

// A cookie's Max-Age (RFC 6265 §5.2.2): an optional "-" and digits, else none.
// Saturates at the 64-bit limits.
std::optional<std::int64_t> parseMaxAge(std::string_view value);

}  // namespace zorivel::http

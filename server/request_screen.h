#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zorivel::sayings {

// What the handler learns of a request's head once the library has parsed it.
struct RequestFacts {
    std::string_view method;
    std::string_view path;  // without the query
    std::string_view version;
    std::size_t hostFields = 0;
    std::size_t contentLengthFields = 0;
    std::size_t transferEncodingFields = 0;
    std::optional<std::uint64_t> contentLength;  // when given once and well formed
    // A field whose value holds a CR, LF or NUL (a line end the library let
    // through as text), or whose name is empty or holds white space.
    bool malformedField = false;
};

enum class Verdict {
    SayingPage,
    NotFound,
    MethodNotAllowed,  // 405 with Allow; the connection is closed
    BadRequest,        // 400; the connection is closed
    BodyTooLarge,      // 413; the connection is closed
};

// The checks the library leaves to the program. A request that could mean
// two things to two readers (a proxy in front and this server) is refused
// rather than guessed at: two Host or Content-Length fields, Content-Length
// together with Transfer-Encoding, Transfer-Encoding in HTTP/1.0, HTTP/1.1 without Host, a version
// other than 1.0 or 1.1. A GET or HEAD may carry a body of up to bodyCap bytes, which is read and
// dropped.
Verdict screenRequest(const RequestFacts& facts, std::uint64_t bodyCap);

}  // namespace zorivel::sayings

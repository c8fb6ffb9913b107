#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zorivel::sayings::http {

// What the reader learns of a request's head once the parser has read it.
struct RequestFacts {
    std::string_view method;
    std::string_view target;  // as sent, the query included
    unsigned version = 11;    // major * 10 + minor, as the parser reads "HTTP/x.y"
    std::size_t hostFields = 0;
    std::size_t contentLengthFields = 0;
    std::size_t transferEncodingFields = 0;
    std::string_view contentLength;     // the value of the last Content-Length field
    std::string_view transferEncoding;  // the value of the last Transfer-Encoding field
};

enum class Verdict {
    Accepted,             // answered by the program
    MethodNotAllowed,     // 405 with Allow; the connection is closed
    BadRequest,           // 400; the connection is closed
    BodyTooLarge,         // 413; the connection is closed
    VersionNotSupported,  // 505; the connection is closed
};

// A request that could mean two things to two readers (a proxy in front and
// this server) is refused rather than guessed at: two Host or Content-Length
// fields, a Content-Length that is not plain digits, a transfer coding other
// than chunked alone in one field (so two Transfer-Encoding fields too),
// Transfer-Encoding in HTTP/1.0, HTTP/1.1 without Host, a NUL
// in the target even percent-encoded, a target that is neither a path nor an
// absolute http(s) URL. Another
// major version is 505, another minor one 400. Only GET and HEAD are
// answered; their body may be up to bodyCap bytes, which are read and dropped.
// Content-Length together with Transfer-Encoding never comes here: the parser
// refuses it first (the reader's table holds both orders).
Verdict screenRequest(const RequestFacts& facts, std::uint64_t bodyCap);

// The path of a target (origin form, or absolute form with its scheme and
// authority dropped), up to its query.
std::string_view targetPath(std::string_view target);

}  // namespace zorivel::sayings::http

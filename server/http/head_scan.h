#pragma once

#include <cstddef>
#include <string_view>

namespace zorivel::sayings::http {

// What the bytes at the start of a request say about its head, before any
// parser reads them.
struct HeadScan {
    enum class Outcome {
        Incomplete,    // no end of head yet, and still within the limit
        Complete,      // the head ends after `size` bytes
        LineTooLong,   // the request line alone passes the limit: 414
        HeadTooLarge,  // the head passes the limit: 431
        Malformed,     // 400
    };
    Outcome outcome = Outcome::Incomplete;
    std::size_t size = 0;
    // A Content-Length line holds more than digits after its colon and any
    // white space before them: the parser drops white space after a value,
    // but a length written "5 " is refused like any other odd length.
    bool oddLength = false;
};

// Finds the end of a request head (the empty line) within `limit` bytes and
// refuses, byte by byte, what a parser might read two ways: a NUL, a CR not
// followed by LF, an LF without its CR, and a line that starts with a space or
// tab (a folded field, or white space before the first field). Lines are
// found with memchr, so a head costs a few passes over its bytes; the
// Content-Length lines are looked at on the way.
HeadScan scanHead(std::string_view bytes, std::size_t limit);

}  // namespace zorivel::sayings::http

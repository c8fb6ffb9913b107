/*
 * Walks a request head line by line, from one LF to the next, until it meets the empty line, a
 * forbidden byte or the end of the window. It keeps no state between calls: a caller whose head
 * was incomplete passes the bytes again from the request's start, with the new ones after them.
 */
#include "server/http/head_scan.h"

#include <strings.h>

#include <cstring>
#include <string_view>

namespace zorivel::sayings::http {

namespace {

bool holds(const char* begin, const char* end, char c) {
    return begin < end && std::memchr(begin, c, static_cast<std::size_t>(end - begin)) != nullptr;
}

// Whether the field line [line, cr) is a Content-Length whose value is not
// plain digits.
bool oddLengthLine(const char* line, const char* cr) {
    constexpr std::string_view kName = "content-length:";
    // The length is compared first, so that a line shorter than the name is not read past its end.
    if (static_cast<std::size_t>(cr - line) < kName.size() ||
        ::strncasecmp(line, kName.data(), kName.size()) != 0) {
        return false;
    }
    const char* value = line + kName.size();
    while (value < cr && (*value == ' ' || *value == '\t')) {
        ++value;
    }
    // A length with no value at all counts as odd too.
    if (value == cr) {
        return true;
    }
    for (; value < cr; ++value) {
        if (*value < '0' || *value > '9') {
            return true;
        }
    }
    return false;
}

}  // namespace

HeadScan scanHead(std::string_view bytes, std::size_t limit) {
    using Outcome = HeadScan::Outcome;
    // Bytes past the limit are not looked at, so a head of exactly `limit` bytes still completes.
    const std::size_t window = bytes.size() < limit ? bytes.size() : limit;
    const char* const first = bytes.data();
    const char* const last = first + window;
    const char* line = first;
    bool oddLength = false;
    while (line < last) {
        const auto* lf = static_cast<const char*>(
            std::memchr(line, '\n', static_cast<std::size_t>(last - line)));
        if (lf == nullptr) {
            // The unfinished line is checked already, so that a bad head is refused without
            // waiting for its end. A CR as the very last byte passes, since its LF may be still to
            // come.
            if (holds(line, last, '\0') || holds(line, last - 1, '\r') ||
                (line != first && (*line == ' ' || *line == '\t'))) {
                return {Outcome::Malformed, 0};
            }
            break;
        }
        // The first test also keeps lf[-1] from reading before the buffer when the first byte is
        // an LF.
        if (lf == line || lf[-1] != '\r') {
            return {Outcome::Malformed, 0};
        }
        const char* const cr = lf - 1;
        // For "GET / HTTP/1.1\r\n\r\n" the second line starts at 16 with its CR, its LF is at 17,
        // and the size is 18.
        if (cr == line) {
            // The empty line: a request line first, then the end of the head.
            return line == first
                       ? HeadScan{Outcome::Malformed, 0}
                       : HeadScan{Outcome::Complete, static_cast<std::size_t>(lf + 1 - first),
                                  oddLength};
        }
        if (holds(line, cr, '\r') || holds(line, cr, '\0') ||
            (line != first && (*line == ' ' || *line == '\t'))) {
            return {Outcome::Malformed, 0};
        }
        oddLength = oddLength || (line != first && oddLengthLine(line, cr));
        line = lf + 1;
    }
    if (bytes.size() < limit) {
        return {Outcome::Incomplete, 0};
    }
    // If `line` never moved, no line ended within the window, so the request line itself is too
    // long.
    return {line == first ? Outcome::LineTooLong : Outcome::HeadTooLarge, 0};
}

}  // namespace zorivel::sayings::http

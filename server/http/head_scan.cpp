#include "server/http/head_scan.h"

#include <cstring>

namespace zorivel::sayings::http {

namespace {

bool holds(const char* begin, const char* end, char c) {
    return begin < end && std::memchr(begin, c, static_cast<std::size_t>(end - begin)) != nullptr;
}

}  // namespace

HeadScan scanHead(std::string_view bytes, std::size_t limit) {
    using Outcome = HeadScan::Outcome;
    const std::size_t window = bytes.size() < limit ? bytes.size() : limit;
    const char* const first = bytes.data();
    const char* const last = first + window;
    const char* line = first;
    while (line < last) {
        const auto* lf = static_cast<const char*>(
            std::memchr(line, '\n', static_cast<std::size_t>(last - line)));
        if (lf == nullptr) {
            if (holds(line, last, '\0') || holds(line, last - 1, '\r') ||
                (line != first && (*line == ' ' || *line == '\t'))) {
                return {Outcome::Malformed, 0};
            }
            break;
        }
        if (lf == line || lf[-1] != '\r') {
            return {Outcome::Malformed, 0};
        }
        const char* const cr = lf - 1;
        if (cr == line) {
            // The empty line: a request line first, then the end of the head.
            return line == first
                       ? HeadScan{Outcome::Malformed, 0}
                       : HeadScan{Outcome::Complete, static_cast<std::size_t>(lf + 1 - first)};
        }
        if (holds(line, cr, '\r') || holds(line, cr, '\0') ||
            (line != first && (*line == ' ' || *line == '\t'))) {
            return {Outcome::Malformed, 0};
        }
        line = lf + 1;
    }
    if (bytes.size() < limit) {
        return {Outcome::Incomplete, 0};
    }
    return {line == first ? Outcome::LineTooLong : Outcome::HeadTooLarge, 0};
}

}  // namespace zorivel::sayings::http

/*
 * Decides from a request's head alone whether it is answered, and cuts the path out of its target.
 * screenRequest runs its checks in a fixed order and the first that fails names the verdict. The
 * helpers work on views in place, so nothing is allocated.
 */
#include "server/http/request_screen.h"

#include <strings.h>
#include <charconv>

namespace zorivel::sayings::http {

namespace {

std::optional<std::uint64_t> plainNumber(std::string_view text) {
    std::uint64_t number = 0;
    // Nineteen digits at most stay below 2^64 (9999999999999999999 still fits), so the conversion
    // cannot overflow and its result needs no check.
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != text.npos) {
        return std::nullopt;
    }
    std::from_chars(text.data(), text.data() + text.size(), number);
    return number;
}

bool holdsEncodedNul(std::string_view target) {
    for (std::size_t at = target.find('%'); at != target.npos; at = target.find('%', at + 1)) {
        // A '%' at the very end leaves an empty piece, not an out-of-range one.
        if (target.substr(at + 1, 2) == "00") {
            return true;
        }
    }
    return false;
}

bool absoluteForm(std::string_view target) {
    // The size check keeps both comparisons inside the view, the longer one reading 8 bytes.
    return target.size() > 7 && (::strncasecmp(target.data(), "http://", 7) == 0 ||
                                 ::strncasecmp(target.data(), "https://", 8) == 0);
}

}  // namespace

std::string_view targetPath(std::string_view target) {
    if (absoluteForm(target)) {
        const std::size_t authority = target.find("//") + 2;
        // Searching from behind the scheme's slashes keeps them from being taken for the path's.
        const std::size_t path = target.find_first_of("/?", authority);
        target = path == target.npos ? std::string_view("/") : target.substr(path);
    }
    return target.substr(0, target.find('?'));
}

Verdict screenRequest(const RequestFacts& facts, std::uint64_t bodyCap) {
    if (facts.version >= 20) {
        return Verdict::VersionNotSupported;
    }
    const bool http11 = facts.version == 11;
    if (!http11 && facts.version != 10) {
        return Verdict::BadRequest;
    }
    const bool chunked = facts.transferEncodingFields == 1 && facts.transferEncoding.size() == 7 &&
                         ::strncasecmp(facts.transferEncoding.data(), "chunked", 7) == 0;
    const std::optional<std::uint64_t> length = plainNumber(facts.contentLength);
    // Ambiguity is judged before the method, so a malformed POST gets BadRequest, not
    // MethodNotAllowed.
    if (facts.hostFields > 1 || (http11 && facts.hostFields == 0) ||
        facts.contentLengthFields > 1 ||
        (facts.transferEncodingFields != 0 && (!http11 || !chunked)) ||
        (facts.contentLengthFields == 1 && !length) || facts.target.empty() ||
        (facts.target.front() != '/' && !absoluteForm(facts.target)) ||
        holdsEncodedNul(facts.target)) {
        return Verdict::BadRequest;
    }
    if (facts.method != "GET" && facts.method != "HEAD") {
        return Verdict::MethodNotAllowed;
    }
    // Without Content-Length, as with a chunked body, there is no length to hold against the cap
    // here.
    if (length && *length > bodyCap) {
        return Verdict::BodyTooLarge;
    }
    return Verdict::Accepted;
}

}  // namespace zorivel::sayings::http

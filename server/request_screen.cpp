/*
 * Sorts a request by its head alone; the first check that fails gives the verdict. Version and
 * field checks come before the method, so a POST with two Host fields is BadRequest, not
 * MethodNotAllowed.
 */
#include "server/request_screen.h"

namespace zorivel::sayings {

Verdict screenRequest(const RequestFacts& facts, std::uint64_t bodyCap) {
    const bool http11 = facts.version == "HTTP/1.1";
    if (!http11 && facts.version != "HTTP/1.0") {
        return Verdict::BadRequest;
    }
    if (facts.hostFields > 1 || (http11 && facts.hostFields == 0) || facts.malformedField ||
        facts.contentLengthFields > 1 ||
        (facts.contentLengthFields != 0 && facts.transferEncodingFields != 0) ||
        (!http11 && facts.transferEncodingFields != 0) ||
        (facts.contentLengthFields == 1 && !facts.contentLength)) {
        return Verdict::BadRequest;
    }
    if (facts.method != "GET" && facts.method != "HEAD") {
        return Verdict::MethodNotAllowed;
    }
    // A length equal to bodyCap still passes, and this check precedes the path, so an oversized
    // body on an unknown path gives BodyTooLarge.
    if (facts.contentLength && *facts.contentLength > bodyCap) {
        return Verdict::BodyTooLarge;
    }
    return facts.path == "/saying/" ? Verdict::SayingPage : Verdict::NotFound;
}

}  // namespace zorivel::sayings

#include "retrieval/http/body_framing.h"

#include <string>

#include "retrieval/http/ascii.h"
#include "retrieval/http/client_options.h"
#include "retrieval/http/http_error.h"
#include "retrieval/http/numbers.h"

namespace zorivel::http {

// RFC 9112 §6.3, for answers to a GET, first match wins.
BodyFraming decideFraming(const ResponseHead& head) {
    // 1. 1xx, 204 and 304 answers never have a body, whatever they announce.
    if ((head.status >= 100 && head.status < 200) || head.status == 204 || head.status == 304)
        return {BodyKind::empty};

    // 2. chunked, in any letter case, wins over a Content-Length that comes
    //    with it: the length would otherwise cut the chunk framing into the page.
    if (const std::string* te = head.find("Transfer-Encoding");
        te && containsIgnoreCase(*te, "chunked"))
        return {BodyKind::chunked};

    // 3. A readable Content-Length gives the exact size; 0 is an empty body.
    if (const std::string* cl = head.find("Content-Length")) {
        if (const auto length = parseContentLength(*cl)) {
            if (*length == 0)
                return {BodyKind::empty};
            if (static_cast<std::uint64_t>(*length) > Limits::maxBody)
                throw HttpError("announced body of " + std::to_string(*length) +
                                " bytes is over the limit of " + std::to_string(Limits::maxBody));
            return {BodyKind::contentLength, *length};
        }
    }

    // 4. Anything else runs until the server closes the connection.
    return {BodyKind::untilClose};
}

}  // namespace zorivel::http

#include "retrieval/http/body_framing.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

    // 2. Transfer-Encoding, over all its lines: chunked, in any letter case,
    //    wins over a Content-Length that comes with it, which would otherwise
    //    cut the chunk framing into the page. Any other coding is one this
    //    client cannot undo: its bytes would be shown as the page.
    const std::vector<std::string_view> codings = head.listElements("Transfer-Encoding");
    for (const std::string_view coding : codings) {
        const std::string_view name = trim(coding.substr(0, coding.find(';')));
        if (!equalsIgnoreCase(name, "chunked"))
            throw HttpError("transfer coding \"" + printable(name) + "\" is not supported");
    }
    if (!codings.empty())
        return {BodyKind::chunked};

    // 3. A readable Content-Length gives the exact size; 0 is an empty body.
    //    Its lines and list elements must agree: which of two lengths is the
    //    body's cannot be told (RFC 9112 §6.3).
    const std::vector<std::string_view> lengths = head.listElements("Content-Length");
    if (!lengths.empty()) {
        const std::optional<std::int64_t> length = parseContentLength(lengths.front());
        for (const std::string_view other : lengths) {
            const std::optional<std::int64_t> value = parseContentLength(other);
            if (value != length || (!value && other != lengths.front()))
                throw HttpError("Content-Length values \"" + printable(lengths.front()) +
                                "\" and \"" + printable(other) + "\" disagree");
        }
        if (length) {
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

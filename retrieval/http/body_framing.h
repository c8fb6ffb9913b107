#pragma once

#include <cstdint>

#include "retrieval/http/response_head.h"

namespace zorivel::http {

enum class BodyKind { empty, contentLength, chunked, untilClose };

struct BodyFraming {
    BodyKind kind = BodyKind::empty;
    std::int64_t length = 0;  // for contentLength
};

// Which framing the body of a final answer has. Throws HttpError, before any
// of the body is read, for a transfer coding other than chunked, for
// Content-Length values that disagree, and for one beyond the body limit.
BodyFraming decideFraming(const ResponseHead& head);

}  // namespace zorivel::http

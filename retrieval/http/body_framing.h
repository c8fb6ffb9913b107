#pragma once

#include <cstdint>

#include "retrieval/http/response_head.h"

namespace zorivel::http {

enum class BodyKind { empty, contentLength, chunked, untilClose };

struct BodyFraming {
    BodyKind kind = BodyKind::empty;
    std::int64_t length = 0;  // for contentLength
};

// Which framing the body of a final answer has. Throws HttpError for a
// Content-Length beyond the body limit, before any of the body is read.
BodyFraming decideFraming(const ResponseHead& head);

}  // namespace zorivel::http

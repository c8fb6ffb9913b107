#pragma once

#include <string>
#include <string_view>

#include "retrieval/http/url.h"

namespace zorivel::http {

// The bytes of a GET: these header lines in this order and no others. The
// Cookie line comes only with a non-empty cookie list, on one line however
// long (RFC 9112 forbids folding in requests).
std::string buildGetRequest(const Url& url, std::string_view cookies);

}  // namespace zorivel::http

#pragma once

#include <string>

#include "retrieval/http/response_head.h"

namespace zorivel::http {

// Whether an answer carries the page: a 2xx status without a Location.
bool isPage(const ResponseHead& head);

// Throws HttpStatusError for every answer that is not a page; redirects are
// reported, never followed.
void checkStatus(const ResponseHead& head, const std::string& peer);

}  // namespace zorivel::http

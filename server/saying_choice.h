#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "server/random_source.h"
#include "server/saying_store.h"

namespace zorivel::sayings {

struct SayingChoice {
    std::size_t index = 0;  // into the store
    std::string setCookie;  // the Set-Cookie value the answer carries; empty for none
};

// The one place that decides which saying a request for the page gets and
// which session cookie its answer sets, from the request's Cookie header
// values. A request without the session cookie starts a session.
SayingChoice chooseSaying(const SayingStore& store, std::span<const std::string_view> cookies,
                          RandomSource& random);

}  // namespace zorivel::sayings

#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "server/collections/saying_store.h"
#include "server/deck/dealer.h"
#include "server/pages/random_source.h"

namespace zorivel::sayings::pages {

struct SayingChoice {
    std::size_t index = 0;  // into the store
    std::string setCookie;  // the Set-Cookie value the answer carries; empty for none
};

// The one place that decides which saying a request for the page gets and
// which session cookie its answer sets, from the request's Cookie header
// values: the next card of the client's deck, and the cookie with its next
// place. A request without a usable session cookie starts a new deck, so a
// client that keeps no cookies gets a saying at random.
SayingChoice chooseSaying(const collections::SayingStore& store,
                          std::span<const std::string_view> cookies, const Dealer& dealer,
                          RandomSource& random);

}  // namespace zorivel::sayings::pages

/*
 * Draws a saying at random for every request, and a new cookie only when no Cookie value carries
 * one; the store must not be empty, since below needs a positive bound.
 */
#include "server/saying_choice.h"

#include <algorithm>

#include "server/session_cookie.h"

namespace zorivel::sayings {

SayingChoice chooseSaying(const SayingStore& store, std::span<const std::string_view> cookies,
                          RandomSource& random) {
    SayingChoice choice;
    choice.index = random.below(store.size());
    if (std::none_of(cookies.begin(), cookies.end(), carriesSessionCookie)) {
        choice.setCookie = newSessionCookie(random);
    }
    return choice;
}

}  // namespace zorivel::sayings

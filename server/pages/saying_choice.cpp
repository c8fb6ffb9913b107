/*
 * Picks the saying for one request by dealing from the session found in its cookies, and returns
 * the cookie that carries the session on.
 */
#include "server/pages/saying_choice.h"

#include "server/pages/session_cookie.h"

namespace zorivel::sayings::pages {

SayingChoice chooseSaying(const collections::SayingStore& store,
                          std::span<const std::string_view> cookies, const Dealer& dealer,
                          RandomSource& random) {
    std::string_view session;
    for (const std::string_view header : cookies) {
        if (const auto value = sessionCookieValue(header)) {
            session = *value;
            break;
        }
    }
    // Without a session cookie the dealer gets an empty session; a random number is drawn either
    // way.
    const Deal deal = dealer.deal(session, store.deckCollection(), random.next());
    return SayingChoice{deal.entry, sessionCookie(deal.cookie)};
}

}  // namespace zorivel::sayings::pages

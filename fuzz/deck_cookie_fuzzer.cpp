// The dealer fed any session cookie value, as a client may send: the value
// itself, or a cookie of this key changed in a few bytes. Whatever the
// input: the deal names a saying of the collection; a cookie is continued
// only if it is exactly what the dealer itself would have written for its
// place; and the cookie the deal hands back reads as the next place.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "server/deck/dealer.h"
#include "server/deck/deck_cookie.h"

namespace {

using namespace zorivel::sayings;

void check(bool ok, const char* what, const std::string& detail) {
    if (ok)
        return;
    std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
    std::abort();
}

const DeckKey kKey(SipKey{0x0123456789abcdefu, 0xfedcba9876543210u});

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const Dealer dealer(kKey);
    const auto collectionSize = input.ConsumeIntegralInRange<std::uint32_t>(1, 100'000);
    const DeckCollection collection{collectionSize,
                                    input.ConsumeIntegralInRange<std::uint64_t>(0, 3)};
    std::string cookie;
    if (input.ConsumeBool()) {
        // A cookie of this key for some place, then altered.
        DeckPlace place{dealer.identity(collection), input.ConsumeIntegral<std::uint64_t>(),
                        input.ConsumeIntegral<std::uint32_t>()};
        cookie = encodeDeckCookie(place, kKey.signing());
        while (input.remaining_bytes() > 2 && input.ConsumeBool()) {
            const std::size_t at = input.ConsumeIntegralInRange<std::size_t>(0, cookie.size() - 1);
            cookie[at] = static_cast<char>(input.ConsumeIntegral<std::uint8_t>());
        }
    } else {
        cookie = input.ConsumeRemainingBytesAsString();
    }

    const Deal deal = dealer.deal(cookie, collection, 42);
    check(deal.entry < collectionSize, "a saying outside the collection", cookie);
    const DeckCookieReading next = decodeDeckCookie(deal.cookie, kKey.signing());
    check(next.outcome == DeckCookieReading::Outcome::Read, "an unreadable next cookie",
          deal.cookie);
    check(next.place.position < collectionSize, "a next place past the end", deal.cookie);
    if (deal.start == DeckStart::Continued) {
        const DeckCookieReading sent = decodeDeckCookie(cookie, kKey.signing());
        check(sent.outcome == DeckCookieReading::Outcome::Read &&
                  encodeDeckCookie(sent.place, kKey.signing()) == cookie,
              "continued a cookie the dealer did not write", cookie);
        const bool last = sent.place.position + 1 == collectionSize;
        check(last ? next.place.position == 0 && next.place.seed != sent.place.seed
                   : next.place.position == sent.place.position + 1 &&
                         next.place.seed == sent.place.seed,
              "the next place does not follow", deal.cookie);
    } else {
        check(next.place.position == (collectionSize == 1 ? 0u : 1u),
              "a new deck that does not start at its beginning", deal.cookie);
    }
    return 0;
}

#include "server/deck/dealer.h"

#include <stdexcept>

#include "server/deck/deck_cookie.h"
#include "server/deck/deck_order.h"

namespace zorivel::sayings {

namespace {

// A next seed whose first card repeats the last one comes at most about half
// the time (decks of two), so this many tries all failing never happens in
// practice; if it did, one saying would repeat across the decks' seam.
constexpr std::uint64_t kSeedTries = 64;

}  // namespace

// SipHash under a key of zeros serves as a plain hash here. Each text is
// preceded by its length, so moving a byte from one text into the next
// changes the fingerprint too.
CollectionFingerprint::CollectionFingerprint() : hasher_(SipKey{}) {}

void CollectionFingerprint::add(std::string_view saying, std::string_view author) {
    hasher_.updateWord(saying.size());
    hasher_.update(saying);
    hasher_.updateWord(author.size());
    hasher_.update(author);
}

std::uint32_t Dealer::identity(const DeckCollection& collection) const {
    SipHasher hasher(key_.collection());
    hasher.updateWord(collection.size);
    hasher.updateWord(collection.fingerprint);
    return static_cast<std::uint32_t>(hasher.finish());
}

Deal Dealer::deal(std::string_view cookie, const DeckCollection& collection,
                  std::uint64_t freshSeed) const {
    if (collection.size == 0) {
        throw std::invalid_argument("no sayings to deal");
    }
    const std::uint32_t identity = this->identity(collection);
    Deal deal;
    DeckPlace place{identity, freshSeed, 0};
    if (!cookie.empty()) {
        const DeckCookieReading reading = decodeDeckCookie(cookie, key_.signing());
        switch (reading.outcome) {
            case DeckCookieReading::Outcome::Malformed:
                deal.start = DeckStart::Malformed;
                break;
            case DeckCookieReading::Outcome::Unsigned:
                deal.start = DeckStart::Unsigned;
                break;
            case DeckCookieReading::Outcome::Read:
                // A position past the end can only be a deck of another
                // collection whose identity happens to match.
                if (reading.place.collection == identity &&
                    reading.place.position < collection.size) {
                    deal.start = DeckStart::Continued;
                    place = reading.place;
                } else {
                    deal.start = DeckStart::OtherCollection;
                }
                break;
        }
    }

    const auto card =
        DeckOrder(key_.ordering(), place.seed, collection.size).cardAt(place.position);
    deal.entry = card;
    DeckPlace next = place;
    if (place.position + 1 < collection.size) {
        ++next.position;
    } else {
        next.seed = seedAfter(place.seed, card, collection.size);
        next.position = 0;
    }
    deal.cookie = encodeDeckCookie(next, key_.signing());
    return deal;
}

// The next deck's seed follows from the last one under the key, so the
// whole run of decks is fixed by the first seed and any server sharing the
// key deals the same one.
std::uint64_t Dealer::seedAfter(std::uint64_t seed, std::uint32_t last, std::uint32_t size) const {
    std::uint64_t next = seed;
    for (std::uint64_t attempt = 0; attempt < kSeedTries; ++attempt) {
        SipHasher hasher(key_.succession());
        hasher.updateWord(seed);
        hasher.updateWord(attempt);
        next = hasher.finish();
        if (size == 1 || DeckOrder(key_.ordering(), next, size).cardAt(0) != last) {
            break;
        }
    }
    return next;
}

}  // namespace zorivel::sayings

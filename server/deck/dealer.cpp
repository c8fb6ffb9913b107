#include "server/deck/dealer.h"

#include <limits>
#include <stdexcept>

#include "server/deck/deck_cookie.h"
#include "server/deck/deck_order.h"

namespace zorivel::sayings {

namespace {

// A fresh seed whose first card repeats the last one comes at most about
// half the time (decks of two), so this many tries all failing never happens
// in practice; if it did, one saying would repeat across the decks' seam.
constexpr int kSeedTries = 64;

std::uint32_t checkedSize(std::span<const SayingEntry> collection) {
    if (collection.empty() || collection.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw std::invalid_argument("a deck holds 1 to 2^32 - 1 sayings");
    }
    return static_cast<std::uint32_t>(collection.size());
}

}  // namespace

std::uint32_t collectionIdentity(SipKey collectionKey, std::span<const SayingEntry> collection) {
    // Each text is preceded by its length, so moving a byte from one text
    // into the next changes the identity too.
    SipHasher hasher(collectionKey);
    hasher.updateWord(collection.size());
    for (const SayingEntry& entry : collection) {
        hasher.updateWord(entry.saying.size());
        hasher.update(entry.saying);
        hasher.updateWord(entry.author.size());
        hasher.update(entry.author);
    }
    return static_cast<std::uint32_t>(hasher.finish());
}

Dealer::Dealer(const DeckKey& key, std::span<const SayingEntry> collection, SipKey seedSecret)
    : key_(key),
      size_(checkedSize(collection)),
      collection_(collectionIdentity(key.collection(), collection)),
      seeds_(seedSecret) {}

Deal Dealer::deal(std::string_view cookie) {
    Deal deal;
    DeckPlace place;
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
                deal.start =
                    reading.place.collection == collection_ && reading.place.position < size_
                        ? DeckStart::Continued
                        : DeckStart::OtherCollection;
                place = reading.place;
                break;
        }
    }
    if (deal.start != DeckStart::Continued) {
        place = DeckPlace{collection_, seeds_.next(), 0};
    }

    const auto card = DeckOrder(key_.ordering(), place.seed, size_).cardAt(place.position);
    deal.entry = card;
    DeckPlace next = place;
    if (place.position + 1 < size_) {
        ++next.position;
    } else {
        next.seed = seedAfter(card);
        next.position = 0;
    }
    deal.cookie = encodeDeckCookie(next, key_.signing());
    return deal;
}

std::uint64_t Dealer::seedAfter(std::uint32_t last) {
    std::uint64_t seed = seeds_.next();
    for (int tries = 1; tries < kSeedTries && size_ > 1; ++tries) {
        if (DeckOrder(key_.ordering(), seed, size_).cardAt(0) != last) {
            break;
        }
        seed = seeds_.next();
    }
    return seed;
}

}  // namespace zorivel::sayings

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "server/deck/deck_key.h"

namespace zorivel::sayings {

// What decks are dealt from: the collection's size (1 to 2^32 - 1) and its
// fingerprint, so that a deck of another collection is not continued.
struct DeckCollection {
    std::uint32_t size = 0;
    std::uint64_t fingerprint = 0;
};

// A hash of a collection's sayings and authors in order, for
// DeckCollection. Not a secret: the cookie carries it only through a keyed
// hash.
class CollectionFingerprint {
public:
    CollectionFingerprint();
    void add(std::string_view saying, std::string_view author);
    std::uint64_t value() const { return hasher_.finish(); }

private:
    SipHasher hasher_;
};

// How the deck of a deal came about.
enum class DeckStart {
    Continued,        // the client's cookie named its place in a deck
    NoCookie,         // a first visit, or a client that keeps no cookies
    Malformed,        // the cookie is not a deck cookie of this server's version
    Unsigned,         // the cookie was altered, or signed with another key
    OtherCollection,  // the cookie's deck is of a collection no longer served
};

struct Deal {
    std::size_t entry = 0;  // index of the saying to serve
    std::string cookie;     // the session cookie's value to send with it
    DeckStart start = DeckStart::NoCookie;
};

// Deals each client the sayings of a collection in an order of its own, with
// no saying twice until all have been dealt. The client's place travels in
// its session cookie, signed, so the server keeps nothing between requests,
// and servers sharing a key continue each other's decks. A deal is a pure
// function of its arguments, so one dealer serves any number of threads.
class Dealer {
public:
    explicit Dealer(const DeckKey& key) : key_(key) {}

    // The next saying for the client whose session cookie has this value (""
    // when it sent none), and the cookie value that continues its deck. A
    // cookie that does not name a place in a deck of this collection starts
    // a new deck, ordered by freshSeed (a random number), without complaint.
    Deal deal(std::string_view cookie, const DeckCollection& collection,
              std::uint64_t freshSeed) const;

    // The 32 bits of a collection that its decks' cookies carry.
    std::uint32_t identity(const DeckCollection& collection) const;

private:
    std::uint64_t seedAfter(std::uint64_t seed, std::uint32_t last, std::uint32_t size) const;

    DeckKey key_;
};

}  // namespace zorivel::sayings

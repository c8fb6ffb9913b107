#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "server/deck/deck_key.h"
#include "server/saying_entry.h"

namespace zorivel::sayings {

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

// Random seeds for new decks: SipHash of a counter under a key from the
// kernel, so each costs a hash and no system call. Safe to share between
// threads.
class DeckSeeds {
public:
    explicit DeckSeeds(SipKey secret) : secret_(secret) {}
    std::uint64_t next() {
        return sipHashWord(secret_, counter_.fetch_add(1, std::memory_order_relaxed));
    }

private:
    SipKey secret_;
    std::atomic<std::uint64_t> counter_{0};
};

// Deals each client the sayings of a collection in an order of its own, with
// no saying twice until all have been dealt. The client's place travels in
// its session cookie, signed, so the server keeps nothing between requests
// and servers sharing a key continue each other's decks. Safe to share
// between threads.
class Dealer {
public:
    // The collection holds 1 to 2^32 - 1 sayings.
    Dealer(const DeckKey& key, std::span<const SayingEntry> collection, SipKey seedSecret);

    // The next saying for the client whose session cookie has this value (""
    // when it sent none), and the cookie value that continues its deck. A
    // cookie that does not name a place in a deck of this collection starts
    // a new deck, without complaint.
    Deal deal(std::string_view cookie);

    std::uint32_t identity() const { return collection_; }

private:
    // A new deck whose first card is not `last`, unless the deck has one card.
    std::uint64_t seedAfter(std::uint32_t last);

    DeckKey key_;
    std::uint32_t size_;
    std::uint32_t collection_;
    DeckSeeds seeds_;
};

// 32 bits that change with the collection's size, its order or any byte of
// its sayings and authors; keyed, so servers sharing a key agree on it.
std::uint32_t collectionIdentity(SipKey collectionKey, std::span<const SayingEntry> collection);

}  // namespace zorivel::sayings

/*
 * Calls Dealer::deal directly, in the role of both server and client: a Client hands in its last
 * cookie, records the dealt entry and stores the cookie it gets back, which is all the tests pass
 * from one press to the next. Numbered texts become a DeckCollection of size and fingerprint, and
 * generators with fixed seeds make each run repeatable. The tests cover whole passes through a
 * collection, decks shared between servers, the reason given when a cookie cannot be continued,
 * and what makes two collections count as different.
 */
#include "server/deck/dealer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "server/deck/deck_cookie.h"

namespace zorivel::sayings {
namespace {

// The raw value stays available beside kKey so that a test can build several DeckKey objects from
// it independently.
constexpr SipKey kMaster{0xa4093822299f31d0u, 0x082efa98ec4e6c89u};
const DeckKey kKey(kMaster);
const DeckKey kOtherKey(SipKey{0x3f84d5b5b5470917u, 0x9216d5d98979fb1bu});

using Texts = std::vector<std::pair<std::string, std::string>>;

Texts textsOf(std::size_t size) {
    Texts texts;
    for (std::size_t i = 0; i < size; ++i) {
        texts.emplace_back("Saying " + std::to_string(i), "Author " + std::to_string(i));
    }
    return texts;
}

// Feeds the texts to the fingerprint in their order, so a caller can change, move or swap texts of
// equal count and get a collection that differs in its fingerprint alone.
DeckCollection collectionOf(const Texts& texts) {
    CollectionFingerprint fingerprint;
    for (const auto& [saying, author] : texts) {
        fingerprint.add(saying, author);
    }
    return DeckCollection{static_cast<std::uint32_t>(texts.size()), fingerprint.value()};
}

DeckCollection collectionOf(std::size_t size) {
    return collectionOf(textsOf(size));
}

// A client that keeps the session cookie and sends it back, as the window
// does; the server side draws a fresh seed for every request, as a server does.
struct Client {
    std::string cookie;
    std::vector<std::size_t> seen;
    std::vector<DeckStart> starts;

    // A seed is drawn on each press, even when the cookie continues a deck, so the generator moves
    // on by one per press whether or not the dealer needs the seed.
    void pressOn(const Dealer& dealer, const DeckCollection& collection, std::mt19937_64& random) {
        const Deal deal = dealer.deal(cookie, collection, random());
        seen.push_back(deal.entry);
        starts.push_back(deal.start);
        cookie = deal.cookie;
    }
    std::ptrdiff_t continued() const {
        return std::count(starts.begin(), starts.end(), DeckStart::Continued);
    }
};

// Looks only at complete decks: with size 78 and 100 presses, just the first 78 are checked. As
// many distinct entries as the size, with the largest below it, can only be the numbers 0 to size
// - 1, each once. The size must be at least 1, or the loop would not advance.
void expectEveryEntryOncePerDeck(const std::vector<std::size_t>& seen, std::size_t size) {
    for (std::size_t deck = 0; deck + size <= seen.size(); deck += size) {
        const std::set<std::size_t> dealt(seen.begin() + static_cast<std::ptrdiff_t>(deck),
                                          seen.begin() + static_cast<std::ptrdiff_t>(deck + size));
        EXPECT_EQ(dealt.size(), size) << "deck from press " << deck;
        EXPECT_LT(*dealt.rbegin(), size);
        // The last card of one deck must not open the next. A collection of one saying has no
        // other card to open with, so it is exempt.
        if (deck > 0 && size > 1) {
            EXPECT_NE(seen[deck], seen[deck - 1]) << "the same saying across decks at " << deck;
        }
    }
}

TEST(Dealer, DealsEachClientTheWholeCollectionBeforeAnyRepeat) {
    std::mt19937_64 random(1);
    const Dealer dealer(kKey);
    for (const std::size_t size : {1u, 2u, 3u, 5u, 78u}) {
        const DeckCollection collection = collectionOf(size);
        // Decks of two or three cards have few orders: enough of them to
        // cross the seam between decks many times.
        const std::size_t decks = size <= 3 ? 40 : 4;
        Client client;
        for (std::size_t press = 0; press < size * decks; ++press) {
            client.pressOn(dealer, collection, random);
        }
        SCOPED_TRACE(size);
        expectEveryEntryOncePerDeck(client.seen, size);
        if (size == 78) {
            // Each deck in a new order.
            const auto second = client.seen.begin() + 78;
            EXPECT_FALSE(std::equal(client.seen.begin(), second, second));
        }
        // Only the very first press lacks a cookie. Moving from a finished deck into the next one
        // must also report Continued, so the count is one less than the number of presses.
        EXPECT_EQ(client.starts.front(), DeckStart::NoCookie);
        EXPECT_EQ(client.continued(), static_cast<std::ptrdiff_t>(client.starts.size() - 1));
    }
}

// The clients press in turn and draw from one generator, so their first seeds differ although key
// and collection are the same.
TEST(Dealer, GivesEachClientAnOrderOfItsOwn) {
    std::mt19937_64 random(2);
    const Dealer dealer(kKey);
    const DeckCollection collection = collectionOf(78);
    Client first, second;
    for (int press = 0; press < 78; ++press) {
        first.pressOn(dealer, collection, random);
        second.pressOn(dealer, collection, random);
    }
    expectEveryEntryOncePerDeck(first.seen, 78);
    expectEveryEntryOncePerDeck(second.seen, 78);
    EXPECT_NE(first.seen, second.seen);
}

TEST(Dealer, ServersSharingAKeyContinueEachOthersDecks) {
    const DeckCollection collection = collectionOf(78);
    // Each server is made from the key on its own and draws its own seeds.
    const Dealer one{DeckKey(kMaster)};
    const Dealer other{DeckKey(kMaster)};
    std::mt19937_64 oneRandom(3), otherRandom(4);
    Client client;
    for (int press = 0; press < 3 * 78; ++press) {
        // Presses 0, 78 and 156 are multiples of 3, so the first server opens each of the three
        // decks and the other one deals the last card of each. The handover therefore happens
        // inside decks and at both seams.
        if (press % 3 == 0) {
            client.pressOn(one, collection, oneRandom);
        } else {
            client.pressOn(other, collection, otherRandom);
        }
    }
    expectEveryEntryOncePerDeck(client.seen, 78);
    EXPECT_EQ(client.continued(), 3 * 78 - 1);

    // The first seed fixes every deck after it, whichever server deals them.
    std::mt19937_64 sameFirst(3);
    // Generator 3 gives this client the same first seed as before, but from the second press on
    // its seeds come from a different sequence than the mixed run used. Equal entries show that
    // those later seeds had no influence.
    Client again;
    for (int press = 0; press < 3 * 78; ++press) {
        again.pressOn(one, collection, sameFirst);
    }
    EXPECT_EQ(again.seen, client.seen);
}

TEST(Dealer, StartsANewDeckSilentlyForACookieItCannotContinue) {
    std::mt19937_64 random(5);
    const Texts texts = textsOf(78);
    const DeckCollection collection = collectionOf(texts);
    const Dealer dealer(kKey);
    const std::string valid = dealer.deal("", collection, random()).cookie;

    Texts changedTexts = texts;
    // The size stays 78, so only the fingerprint can tell this collection from the one the cookie
    // was made for.
    changedTexts[40].second += ".";
    std::string flipped = valid;
    // The replacement differs from the old character whichever one stood there, and both A and B
    // are ordinary cookie characters. The value stays well formed and fails on its signature
    // instead.
    flipped[20] = flipped[20] == 'A' ? 'B' : 'A';
    // The key and collection are those of the server that receives the cookie. The valid cookie
    // was made with kKey for the 78 original texts, so a row can vary the server, the collection
    // or the cookie by itself.
    struct Row {
        const char* name;
        DeckKey key;
        DeckCollection collection;
        std::string cookie;
        DeckStart start;
    };
    for (const Row& row : {
             Row{"no cookie", kKey, collection, "", DeckStart::NoCookie},
             Row{"truncated", kKey, collection, valid.substr(0, valid.size() - 1),
                 DeckStart::Malformed},
             Row{"garbage", kKey, collection, "\x01;=\"\xff", DeckStart::Malformed},
             Row{"an old session id", kKey, collection, "0123456789abcdef0123456789abcdef",
                 DeckStart::Malformed},
             Row{"one character changed", kKey, collection, flipped, DeckStart::Unsigned},
             Row{"another key's", kOtherKey, collection, valid, DeckStart::Unsigned},
             Row{"a changed author", kKey, collectionOf(changedTexts), valid,
                 DeckStart::OtherCollection},
             Row{"a shorter collection", kKey, collectionOf(77), valid, DeckStart::OtherCollection},
         }) {
        SCOPED_TRACE(row.name);
        const Dealer server(row.key);
        const Deal deal = server.deal(row.cookie, row.collection, random());
        EXPECT_EQ(deal.start, row.start);
        EXPECT_LT(deal.entry, row.collection.size);
        // The new deck goes on from its second card.
        const DeckCookieReading next = decodeDeckCookie(deal.cookie, row.key.signing());
        // Stops here if the new cookie cannot be read, since the place is meaningful only after a
        // successful reading. Decoding needs the signing key of the row's own server.
        ASSERT_EQ(next.outcome, DeckCookieReading::Outcome::Read);
        EXPECT_EQ(next.place.position, 1u);
        // The replacement cookie has to work on the next press, or the client would start a new
        // deck each time.
        EXPECT_EQ(server.deal(deal.cookie, row.collection, random()).start, DeckStart::Continued);
    }
}

TEST(Dealer, DealsTheSameSayingAgainForACookieSentTwice) {
    // A client whose answer was lost sends its cookie again: the same saying
    // and the same next place, so nothing is skipped.
    std::mt19937_64 random(6);
    const DeckCollection collection = collectionOf(78);
    const Dealer dealer(kKey);
    const std::string cookie = dealer.deal("", collection, random()).cookie;
    // Both calls send the cookie that points at the second card, each with a different seed. The
    // answers must match because the cookie, not the seed, decides the deal.
    const Deal first = dealer.deal(cookie, collection, random());
    const Deal again = dealer.deal(cookie, collection, random());
    EXPECT_EQ(first.entry, again.entry);
    EXPECT_EQ(first.cookie, again.cookie);
}

TEST(Dealer, DrawsAtRandomForAClientWithoutCookies) {
    // 2000 draws from 78: every saying comes up, and none crowds out the
    // rest (about 26 each).
    std::mt19937_64 random(7);
    const DeckCollection collection = collectionOf(78);
    const Dealer dealer(kKey);
    std::vector<int> counts(78);
    for (int draw = 0; draw < 2000; ++draw) {
        const Deal deal = dealer.deal("", collection, random());
        // Each draw has to be a fresh start. A continued deck would spread the entries evenly by
        // itself and hide a poor choice of first card.
        ASSERT_EQ(deal.start, DeckStart::NoCookie);
        ++counts[deal.entry];
    }
    for (std::size_t entry = 0; entry < counts.size(); ++entry) {
        EXPECT_GT(counts[entry], 0) << entry;
        EXPECT_LT(counts[entry], 80) << entry;
    }
}

TEST(Dealer, IdentifiesACollectionByItsSizeOrderAndEveryText) {
    const Texts base = textsOf(5);
    const Dealer dealer(kKey);
    const std::uint32_t identity = dealer.identity(collectionOf(base));
    // Built again from separate strings: the identity follows from the content.
    EXPECT_EQ(dealer.identity(collectionOf(textsOf(5))), identity);
    // The identity also depends on the key, so the same texts have another identity under another
    // key.
    EXPECT_NE(Dealer(kOtherKey).identity(collectionOf(base)), identity);

    Texts changedSaying = base, changedAuthor = base, moved = base, swapped = base;
    // The smallest kind of change, one letter's case in the last saying; the next line empties the
    // very first author.
    changedSaying[4].first[0] = 's';
    changedAuthor[0].second.clear();
    // The same bytes with the boundary between saying and author moved.
    moved[2].first += moved[2].second.substr(0, 1);
    // Entry 2 turns from "Saying 2" and "Author 2" into "Saying 2A" and "uthor 2". Joined without
    // a boundary both read the same, so the fingerprint must take the boundary in.
    moved[2].second.erase(0, 1);
    // The same five entries in another order.
    std::swap(swapped[1], swapped[3]);
    for (const Texts& other :
         {changedSaying, changedAuthor, moved, swapped, textsOf(4), textsOf(6)}) {
        EXPECT_NE(dealer.identity(collectionOf(other)), identity);
    }
}

// With no entries there is no valid entry number to return, so the dealer throws instead of
// dealing.
TEST(Dealer, RefusesAnEmptyCollection) {
    EXPECT_THROW(Dealer(kKey).deal("", DeckCollection{0, 0}, 1), std::invalid_argument);
}

}  // namespace
}  // namespace zorivel::sayings

#include "server/deck/dealer.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "server/deck/deck_cookie.h"

namespace zorivel::sayings {
namespace {

const DeckKey kKey(SipKey{0xa4093822299f31d0u, 0x082efa98ec4e6c89u});
const DeckKey kOtherKey(SipKey{0x3f84d5b5b5470917u, 0x9216d5d98979fb1bu});

std::vector<SayingEntry> collectionOf(std::size_t size) {
    std::vector<SayingEntry> collection;
    for (std::size_t i = 0; i < size; ++i) {
        collection.push_back({"Saying " + std::to_string(i), "Author " + std::to_string(i)});
    }
    return collection;
}

// A client that keeps the session cookie and sends it back, as the window does.
struct Client {
    std::string cookie;
    std::vector<std::size_t> seen;
    std::vector<DeckStart> starts;

    void pressOn(Dealer& dealer) {
        const Deal deal = dealer.deal(cookie);
        seen.push_back(deal.entry);
        starts.push_back(deal.start);
        cookie = deal.cookie;
    }
};

void expectEveryEntryOncePerDeck(const std::vector<std::size_t>& seen, std::size_t size) {
    for (std::size_t deck = 0; deck + size <= seen.size(); deck += size) {
        const std::set<std::size_t> dealt(seen.begin() + static_cast<std::ptrdiff_t>(deck),
                                          seen.begin() + static_cast<std::ptrdiff_t>(deck + size));
        EXPECT_EQ(dealt.size(), size) << "deck from press " << deck;
        EXPECT_LT(*dealt.rbegin(), size);
        if (deck > 0 && size > 1) {
            EXPECT_NE(seen[deck], seen[deck - 1]) << "the same saying across decks at " << deck;
        }
    }
}

TEST(Dealer, DealsEachClientTheWholeCollectionBeforeAnyRepeat) {
    for (const std::size_t size : {1u, 2u, 3u, 5u, 78u}) {
        const auto collection = collectionOf(size);
        Dealer dealer(kKey, collection, randomSipKey());
        // Decks of two cards have only two orders: enough of them to see the
        // seam between decks handled many times.
        const std::size_t decks = size <= 3 ? 40 : 4;
        Client client;
        for (std::size_t press = 0; press < size * decks; ++press) {
            client.pressOn(dealer);
        }
        SCOPED_TRACE(size);
        expectEveryEntryOncePerDeck(client.seen, size);
        EXPECT_EQ(client.starts.front(), DeckStart::NoCookie);
        EXPECT_EQ(std::count(client.starts.begin(), client.starts.end(), DeckStart::Continued),
                  static_cast<std::ptrdiff_t>(client.starts.size() - 1));
    }
}

TEST(Dealer, GivesEachClientAnOrderOfItsOwn) {
    const auto collection = collectionOf(78);
    Dealer dealer(kKey, collection, randomSipKey());
    Client first, second;
    for (int press = 0; press < 78; ++press) {
        first.pressOn(dealer);
        second.pressOn(dealer);
    }
    expectEveryEntryOncePerDeck(first.seen, 78);
    expectEveryEntryOncePerDeck(second.seen, 78);
    EXPECT_NE(first.seen, second.seen);
}

TEST(Dealer, ServersSharingAKeyContinueEachOthersDecks) {
    const auto collection = collectionOf(78);
    // Each server makes its own seeds; only the key is shared.
    Dealer one(kKey, collection, randomSipKey());
    Dealer other(kKey, collection, randomSipKey());
    Client client;
    for (int press = 0; press < 3 * 78; ++press) {
        client.pressOn(press % 3 == 0 ? one : other);
    }
    expectEveryEntryOncePerDeck(client.seen, 78);
    EXPECT_EQ(std::count(client.starts.begin(), client.starts.end(), DeckStart::Continued),
              3 * 78 - 1);
}

TEST(Dealer, StartsANewDeckSilentlyForACookieItCannotContinue) {
    const auto collection = collectionOf(78);
    Dealer dealer(kKey, collection, randomSipKey());
    const std::string valid = dealer.deal("").cookie;

    auto changedCollection = collection;
    changedCollection[40].author += ".";
    Dealer changed(kKey, changedCollection, randomSipKey());
    Dealer otherKey(kOtherKey, collection, randomSipKey());

    std::string flipped = valid;
    flipped[20] = flipped[20] == 'A' ? 'B' : 'A';
    struct Row {
        const char* name;
        Dealer& dealer;
        std::string cookie;
        DeckStart start;
    };
    for (const Row& row : {
             Row{"no cookie", dealer, "", DeckStart::NoCookie},
             Row{"truncated", dealer, valid.substr(0, valid.size() - 1), DeckStart::Malformed},
             Row{"garbage", dealer, "\x01;=\"\xff", DeckStart::Malformed},
             Row{"an old session id", dealer, "0123456789abcdef0123456789abcdef",
                 DeckStart::Malformed},
             Row{"one character changed", dealer, flipped, DeckStart::Unsigned},
             Row{"another key's", otherKey, valid, DeckStart::Unsigned},
             Row{"another collection's", changed, valid, DeckStart::OtherCollection},
         }) {
        SCOPED_TRACE(row.name);
        const Deal deal = row.dealer.deal(row.cookie);
        EXPECT_EQ(deal.start, row.start);
        EXPECT_LT(deal.entry, 78u);
        // The new deck goes on from its first card.
        const DeckCookieReading next = decodeDeckCookie(deal.cookie, kKey.signing());
        if (&row.dealer != &otherKey) {
            ASSERT_EQ(next.outcome, DeckCookieReading::Outcome::Read);
            EXPECT_EQ(next.place.position, 1u);
        }
        EXPECT_EQ(row.dealer.deal(deal.cookie).start, DeckStart::Continued);
    }
}

TEST(Dealer, DealsTheSameSayingAgainForACookieSentTwice) {
    // A client whose answer was lost sends its cookie again: same saying,
    // same next place, nothing skipped.
    const auto collection = collectionOf(78);
    Dealer dealer(kKey, collection, randomSipKey());
    const std::string cookie = dealer.deal("").cookie;
    const Deal first = dealer.deal(cookie);
    const Deal again = dealer.deal(cookie);
    EXPECT_EQ(first.entry, again.entry);
    EXPECT_EQ(first.cookie, again.cookie);
}

TEST(Dealer, DrawsAtRandomForAClientWithoutCookies) {
    // 2000 draws from 78: every saying comes up, and no one saying crowds
    // out the rest (about 26 each).
    const auto collection = collectionOf(78);
    Dealer dealer(kKey, collection, randomSipKey());
    std::vector<int> counts(78);
    for (int draw = 0; draw < 2000; ++draw) {
        const Deal deal = dealer.deal("");
        EXPECT_EQ(deal.start, DeckStart::NoCookie);
        ++counts[deal.entry];
    }
    for (std::size_t entry = 0; entry < counts.size(); ++entry) {
        EXPECT_GT(counts[entry], 0) << entry;
        EXPECT_LT(counts[entry], 80) << entry;
    }
}

TEST(Dealer, IdentifiesACollectionByItsSizeOrderAndEveryText) {
    const auto base = collectionOf(5);
    const std::uint32_t identity = collectionIdentity(kKey.collection(), base);
    EXPECT_EQ(collectionIdentity(kKey.collection(), collectionOf(5)), identity);
    EXPECT_NE(collectionIdentity(kOtherKey.collection(), base), identity);

    auto changedSaying = base, changedAuthor = base, moved = base, swapped = base;
    changedSaying[4].saying[0] = 's';
    changedAuthor[0].author.clear();
    // The same bytes with the boundary between saying and author moved.
    moved[2].saying += moved[2].author.substr(0, 1);
    moved[2].author.erase(0, 1);
    std::swap(swapped[1], swapped[3]);
    for (const auto& other :
         {changedSaying, changedAuthor, moved, swapped, collectionOf(4), collectionOf(6)}) {
        EXPECT_NE(collectionIdentity(kKey.collection(), other), identity);
    }
}

TEST(Dealer, RefusesAnEmptyCollection) {
    EXPECT_THROW(Dealer(kKey, std::vector<SayingEntry>{}, randomSipKey()), std::invalid_argument);
}

}  // namespace
}  // namespace zorivel::sayings

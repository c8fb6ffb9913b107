/*
 * Tests DeckOrder, which maps a position in a deck to a card by key, seed and size. Most tests
 * read whole orders through wholeOrder and check that each is a permutation, that it repeats for
 * equal inputs, and that orders and first cards come about equally often over many seeds. The keys
 * and seeds are fixed, so the counts are the same in each run.
 */
#include "server/deck/deck_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <vector>

namespace zorivel::sayings {
namespace {

constexpr SipKey kKey{0x243f6a8885a308d3u, 0x13198a2e03707344u};

// Asks for each position separately, from 0 to size - 1, as a dealer does from one press to the
// next.
std::vector<std::uint32_t> wholeOrder(const DeckOrder& order) {
    std::vector<std::uint32_t> cards;
    cards.reserve(order.size());
    for (std::uint32_t position = 0; position < order.size(); ++position) {
        cards.push_back(order.cardAt(position));
    }
    return cards;
}

// Sizes at and around powers of two (where the network's domain grows, and
// where it is widest for the deck), odd and even widths, the bundled
// collection's size, and one past a million.
constexpr std::uint32_t kSizes[] = {1,
                                    2,
                                    3,
                                    4,
                                    5,
                                    7,
                                    8,
                                    9,
                                    15,
                                    16,
                                    17,
                                    31,
                                    33,
                                    78,
                                    127,
                                    128,
                                    129,
                                    1000,
                                    4095,
                                    4097,
                                    65535,
                                    65537,
                                    (1u << 20) + 3};

TEST(DeckOrder, DealsEveryCardExactlyOnce) {
    for (const std::uint32_t size : kSizes) {
        // Large decks get a single seed to keep the test short; it is 0, as 977 * 0 is 0.
        const std::uint64_t seeds = size < 5000 ? 20 : 1;
        for (std::uint64_t seed = 0; seed < seeds; ++seed) {
            std::vector<std::uint32_t> cards = wholeOrder(DeckOrder(kKey, 977 * seed, size));
            // A sorted permutation has each card at its own index. A repeated card breaks this: 2,
            // 0, 2 sorts to 0, 2, 2 and fails at card 1.
            std::sort(cards.begin(), cards.end());
            for (std::uint32_t card = 0; card < size; ++card) {
                ASSERT_EQ(cards[card], card) << "size " << size << ", seed " << seed;
            }
        }
    }
}

TEST(DeckOrder, IsTheSameForTheSameKeyAndSeedAndDiffersOtherwise) {
    const auto order = wholeOrder(DeckOrder(kKey, 42, 78));
    EXPECT_EQ(wholeOrder(DeckOrder(kKey, 42, 78)), order);
    EXPECT_NE(wholeOrder(DeckOrder(kKey, 43, 78)), order);
    EXPECT_NE(wholeOrder(DeckOrder(SipKey{kKey.k0, kKey.k1 + 1}, 42, 78)), order);

    // An order that left the cards in place would pass the checks above, so it is ruled out here.
    // By chance it would come once in 78! orders.
    std::vector<std::uint32_t> identity(78);
    for (std::uint32_t i = 0; i < 78; ++i) {
        identity[i] = i;
    }
    EXPECT_NE(order, identity);
}

TEST(DeckOrder, ReachesEveryOrderOfASmallDeckAboutEquallyOften) {
    // 3! orders, 6000 seeds: about 1000 each; the bounds allow for chance
    // many times over but not for an order that never or rarely comes.
    std::map<std::vector<std::uint32_t>, int> seen;
    for (std::uint64_t seed = 0; seed < 6000; ++seed) {
        ++seen[wholeOrder(DeckOrder(kKey, seed, 3))];
    }
    EXPECT_EQ(seen.size(), 6u);
    for (const auto& [order, count] : seen) {
        // The spread is near 29, so these bounds lie about ten spreads from 1000.
        EXPECT_GT(count, 700);
        EXPECT_LT(count, 1300);
    }
}

TEST(DeckOrder, PutsEachCardFirstAboutEquallyOften) {
    // 78 cards, 200 seeds each: about 200 per card with a spread near 14.
    std::vector<int> first(78);
    // The 15600 seeds are consecutive numbers, so seeds that lie close together must still lead to
    // well-spread first cards.
    for (std::uint64_t seed = 0; seed < 78 * 200; ++seed) {
        ++first[DeckOrder(kKey, seed, 78).cardAt(0)];
    }
    for (std::size_t card = 0; card < first.size(); ++card) {
        EXPECT_GT(first[card], 100) << "card " << card;
        EXPECT_LT(first[card], 320) << "card " << card;
    }
}

TEST(DeckOrder, RefusesAnEmptyDeckAndPositionsPastItsEnd) {
    EXPECT_THROW(DeckOrder(kKey, 1, 0), std::invalid_argument);
    const DeckOrder order(kKey, 1, 78);
    // Positions count from 0, so 77 is the last card of 78 and 78 is the first position to refuse.
    EXPECT_THROW(order.cardAt(78), std::out_of_range);
    // The smallest deck allowed has one possible order.
    EXPECT_EQ(DeckOrder(kKey, 1, 1).cardAt(0), 0u);
}

}  // namespace
}  // namespace zorivel::sayings

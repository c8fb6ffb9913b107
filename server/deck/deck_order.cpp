#include "server/deck/deck_order.h"

#include <bit>
#include <stdexcept>

namespace zorivel::sayings {

namespace {

// The finaliser of SplitMix64 (Steele, Lea and Flood, 2014): a bijection
// of 64-bit words in which every input bit reaches every output bit.
std::uint64_t mix(std::uint64_t x) {
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9u;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebu;
    return x ^ (x >> 31);
}

std::uint64_t lowBits(std::uint64_t x, unsigned bits) {
    return bits == 0 ? 0 : x & (~std::uint64_t{0} >> (64 - bits));
}

}  // namespace

DeckOrder::DeckOrder(SipKey orderKey, std::uint64_t seed, std::uint32_t size)
    : size_(size), width_(static_cast<unsigned>(std::bit_width(size - 1u))) {
    if (size == 0) {
        throw std::invalid_argument("a deck needs at least one card");
    }
    // One keyed hash per deck; the rounds then cost a few multiplications.
    const std::uint64_t deckKey = sipHashWord(orderKey, seed);
    for (unsigned round = 0; round < kRounds; ++round) {
        roundKeys_[round] = mix(deckKey + round * 0x9e3779b97f4a7c15u);
    }
}

std::uint64_t DeckOrder::encipher(std::uint64_t x) const {
    // x is (left, right) with right in the low `rightBits` bits. Each round
    // maps (left, right) to (right, left ^ F(round, right)), which can be
    // undone whatever F is: a bijection of the domain.
    unsigned leftBits = width_ / 2;
    unsigned rightBits = width_ - leftBits;
    for (unsigned round = 0; round < kRounds; ++round) {
        const std::uint64_t left = x >> rightBits;
        const std::uint64_t right = lowBits(x, rightBits);
        const std::uint64_t mixed = mix(roundKeys_[round] ^ right);
        x = (right << leftBits) | lowBits(left ^ mixed, leftBits);
        const unsigned oldLeft = leftBits;
        leftBits = rightBits;
        rightBits = oldLeft;
    }
    return x;
}

std::uint32_t DeckOrder::cardAt(std::uint32_t position) const {
    if (position >= size_) {
        throw std::out_of_range("a position past the end of the deck");
    }
    // Following the cycle from a card of the deck comes back into the deck
    // before it closes, so this ends; the domain is less than twice the
    // deck, so it takes fewer than two steps on average.
    std::uint64_t x = position;
    do {
        x = encipher(x);
    } while (x >= size_);
    return static_cast<std::uint32_t>(x);
}

}  // namespace zorivel::sayings

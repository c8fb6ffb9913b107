#pragma once

#include <cstdint>

#include "server/deck/siphash.h"

namespace zorivel::sayings {

// One shuffled order of the cards 0 .. size-1, chosen by a seed and computed
// card by card, so a deck of any size costs a few words and no table.
//
// The order is a keyed Feistel network on the smallest power of two that
// holds every card, walked along its cycle until it lands inside the deck
// ("cycle walking", Black and Rogaway, "Ciphers with arbitrary finite
// domains", 2002). A Feistel network is a bijection whatever its round
// function, and the walk keeps that on 0 .. size-1. Each deck's round keys
// come from SipHash of its seed under the order key, so orders of different
// seeds look unrelated; the rounds themselves mix with a fast 64-bit
// finaliser. That makes it a shuffle, not a cipher.
class DeckOrder {
public:
    // size is at least 1.
    DeckOrder(SipKey orderKey, std::uint64_t seed, std::uint32_t size);

    // The card at position (below size) of this order.
    std::uint32_t cardAt(std::uint32_t position) const;

    std::uint32_t size() const { return size_; }

private:
    std::uint64_t encipher(std::uint64_t x) const;

    // Enough rounds that even halves of one or two bits are well mixed.
    static constexpr unsigned kRounds = 8;

    std::uint64_t roundKeys_[kRounds];
    std::uint32_t size_;
    // The bits of the network's domain, split into two halves; with an odd
    // width the halves differ by one bit and trade sides each round.
    unsigned width_;
};

}  // namespace zorivel::sayings

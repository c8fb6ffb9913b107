#pragma once

#include <cstdint>
#include <string_view>

namespace zorivel::sayings {

// A 128-bit SipHash key: the key's 16 bytes read as two little-endian words.
struct SipKey {
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;
    friend bool operator==(const SipKey&, const SipKey&) = default;
};

// SipHash-2-4 (Aumasson and Bernstein, "SipHash: a fast short-input PRF",
// 2012): a keyed hash of short messages that serves as a MAC and as a
// pseudorandom function. The result is the paper's 64-bit output read as a
// little-endian word.
class SipHasher {
public:
    explicit SipHasher(SipKey key);

    // Adds bytes to the message; pieces may be of any length.
    void update(std::string_view bytes);
    // Adds a word as its 8 little-endian bytes.
    void updateWord(std::uint64_t word);

    std::uint64_t finish() const;

private:
    std::uint64_t v_[4];
    std::uint64_t tail_ = 0;  // bytes not yet in a whole block, little-endian
    std::uint64_t length_ = 0;
};

std::uint64_t sipHash(SipKey key, std::string_view bytes);

// The hash of one word's 8 little-endian bytes, without a hasher's bookkeeping.
std::uint64_t sipHashWord(SipKey key, std::uint64_t word);

}  // namespace zorivel::sayings

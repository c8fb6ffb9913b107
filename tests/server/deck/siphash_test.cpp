#include "server/deck/siphash.h"

#include <gtest/gtest.h>

#include <string>

namespace zorivel::sayings {
namespace {

// The key and messages of the published test vectors: key bytes 00 .. 0f,
// a message of n bytes 00 .. n-1.
constexpr SipKey kReferenceKey{0x0706050403020100u, 0x0f0e0d0c0b0a0908u};

std::string referenceMessage(std::size_t length) {
    std::string message;
    for (std::size_t i = 0; i < length; ++i) {
        message += static_cast<char>(i);
    }
    return message;
}

struct Vector {
    std::size_t length;
    std::uint64_t hash;
};

// From the reference implementation's vectors; length 15 is the worked
// example in the paper's appendix. Every length of a final partial block,
// one and two whole blocks, and a long message.
constexpr Vector kVectors[] = {
    {0, 0x726fdb47dd0e0e31u},  {1, 0x74f839c593dc67fdu},  {2, 0x0d6c8009d9a94f5au},
    {3, 0x85676696d7fb7e2du},  {4, 0xcf2794e0277187b7u},  {5, 0x18765564cd99a68du},
    {6, 0xcbc9466e58fee3ceu},  {7, 0xab0200f58b01d137u},  {8, 0x93f5f5799a932462u},
    {15, 0xa129ca6149be45e5u}, {16, 0x3f2acc7f57c29bdbu}, {23, 0xa80c038ccd5ccec8u},
    {63, 0x958a324ceb064572u},
};

TEST(SipHash, MatchesThePublishedVectors) {
    for (const Vector& vector : kVectors) {
        EXPECT_EQ(sipHash(kReferenceKey, referenceMessage(vector.length)), vector.hash)
            << vector.length << " bytes";
    }
}

TEST(SipHash, GivesTheSameHashWhereverTheMessageIsSplit) {
    const std::string message = referenceMessage(63);
    for (std::size_t first = 0; first <= message.size(); ++first) {
        for (std::size_t second = first; second <= message.size(); second += 5) {
            SipHasher hasher(kReferenceKey);
            hasher.update(std::string_view(message).substr(0, first));
            hasher.update(std::string_view(message).substr(first, second - first));
            hasher.update(std::string_view(message).substr(second));
            ASSERT_EQ(hasher.finish(), 0x958a324ceb064572u) << first << ", " << second;
        }
    }
}

TEST(SipHash, HashesAWordAsItsLittleEndianBytes) {
    EXPECT_EQ(sipHashWord(kReferenceKey, 0x0706050403020100u), 0x93f5f5799a932462u);

    // A word after an odd number of bytes lands across a block boundary.
    SipHasher hasher(kReferenceKey);
    hasher.update(referenceMessage(3));
    hasher.updateWord(0x0a09080706050403u);
    hasher.update(referenceMessage(16).substr(11));
    EXPECT_EQ(hasher.finish(), 0x3f2acc7f57c29bdbu);
}

TEST(SipHash, DependsOnEveryBitOfTheKey) {
    const std::string message = referenceMessage(15);
    for (unsigned bit = 0; bit < 128; ++bit) {
        SipKey key = kReferenceKey;
        (bit < 64 ? key.k0 : key.k1) ^= std::uint64_t{1} << (bit % 64);
        EXPECT_NE(sipHash(key, message), 0xa129ca6149be45e5u) << "bit " << bit;
    }
}

}  // namespace
}  // namespace zorivel::sayings

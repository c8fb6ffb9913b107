/*
 * Hashes bytes with a seed into 64 bits. Blocks of 32 bytes feed four lanes that don't depend on
 * each other; the lanes are then folded into one word, the length is added, and the remaining
 * words and single bytes are mixed in before a last scrambling. A text of 45 bytes takes one
 * block, one word and five single bytes.
 */
#include "server/collections/text_hash.h"

#include <bit>
#include <cstring>

namespace zorivel::sayings::collections {

namespace {

// All four are odd, so multiplying by one modulo 2^64 loses no information.
constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87u;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Fu;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9u;
constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63u;

// Eight bytes as a little-endian word, so that every machine hashes alike.
std::uint64_t wordAt(const char* bytes) {
    std::uint64_t word = 0;
    // Copied rather than read through a cast pointer, since the bytes may not be aligned for a
    // word.
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::big) {
        word = __builtin_bswap64(word);
    }
    return word;
}

std::uint64_t mixIn(std::uint64_t lane, std::uint64_t word) {
    return std::rotl(lane + word * kPrime2, 31) * kPrime1;
}

}  // namespace

std::uint64_t hashText(std::string_view bytes, std::uint64_t seed) {
    const char* in = bytes.data();
    const char* const end = in + bytes.size();
    std::uint64_t lanes[4] = {seed + kPrime1 + kPrime2, seed + kPrime2, seed, seed - kPrime1};
    for (; end - in >= 32; in += 32) {
        for (int i = 0; i < 4; ++i) {
            lanes[i] = mixIn(lanes[i], wordAt(in + 8 * i));
        }
    }
    std::uint64_t hash = std::rotl(lanes[0], 1) + std::rotl(lanes[1], 7) + std::rotl(lanes[2], 12) +
                         std::rotl(lanes[3], 18);
    for (const std::uint64_t lane : lanes) {
        hash = (hash ^ mixIn(0, lane)) * kPrime1 + kPrime4;
    }
    hash += bytes.size();
    for (; end - in >= 8; in += 8) {
        hash = std::rotl(hash ^ mixIn(0, wordAt(in)), 27) * kPrime1 + kPrime4;
    }
    for (; in < end; ++in) {
        // The cast keeps bytes above 0x7F from being sign-extended where plain char is signed.
        hash = std::rotl(hash ^ (static_cast<unsigned char>(*in) * kPrime3), 11) * kPrime1;
    }
    // Multiplication carries only upwards, so the shifts bring high bits down to the low ones.
    hash ^= hash >> 33;
    hash *= kPrime2;
    hash ^= hash >> 29;
    hash *= kPrime3;
    hash ^= hash >> 32;
    return hash;
}

}  // namespace zorivel::sayings::collections

/*
 * Computes a keyed 64-bit hash by mixing a message into four state words, one 8-byte block at a
 * time. SipHasher accepts the message in pieces and carries up to seven leftover bytes in tail_
 * between calls, so where the pieces are cut does not affect the result. sipHashWord takes a
 * shorter path for a message of one word, with the same result.
 */
#include "server/deck/siphash.h"

#include <bit>

namespace zorivel::sayings {

namespace {

using State = std::uint64_t[4];

void start(State& v, SipKey key) {
    v[0] = key.k0 ^ 0x736f6d6570736575u;
    v[1] = key.k1 ^ 0x646f72616e646f6du;
    v[2] = key.k0 ^ 0x6c7967656e657261u;
    v[3] = key.k1 ^ 0x7465646279746573u;
}

// Each step uses values changed by the steps above it, so their order is part of the hash.
void sipRound(State& v) {
    v[0] += v[1];
    v[1] = std::rotl(v[1], 13);
    v[1] ^= v[0];
    v[0] = std::rotl(v[0], 32);
    v[2] += v[3];
    v[3] = std::rotl(v[3], 16);
    v[3] ^= v[2];
    v[0] += v[3];
    v[3] = std::rotl(v[3], 21);
    v[3] ^= v[0];
    v[2] += v[1];
    v[1] = std::rotl(v[1], 17);
    v[1] ^= v[2];
    v[2] = std::rotl(v[2], 32);
}

// Two compression rounds per 8-byte block.
void compress(State& v, std::uint64_t block) {
    v[3] ^= block;
    sipRound(v);
    sipRound(v);
    v[0] ^= block;
}

// The last block holds the message's length mod 256 in its top byte; four
// finalisation rounds follow.
std::uint64_t finalize(State& v, std::uint64_t tail, std::uint64_t length) {
    // The tail holds at most seven bytes, which leaves the top byte free for the length; the shift
    // drops its higher bits, so 258 is stored as 2.
    compress(v, tail | (length << 56));
    v[2] ^= 0xffu;
    for (int i = 0; i < 4; ++i) {
        sipRound(v);
    }
    return v[0] ^ v[1] ^ v[2] ^ v[3];
}

std::uint64_t littleEndianWord(const char* bytes) {
    std::uint64_t word = 0;
    for (int i = 7; i >= 0; --i) {
        // Without the cast, a byte of 0x80 or more could be sign-extended and overwrite the rest
        // of the word.
        word = (word << 8) | static_cast<unsigned char>(bytes[i]);
    }
    return word;
}

}  // namespace

SipHasher::SipHasher(SipKey key) {
    start(v_, key);
}

void SipHasher::update(std::string_view bytes) {
    const std::size_t have = length_ % 8;  // bytes already in tail_
    std::size_t i = 0;
    // An aligned start needs its own branch: in the other one, shift would be 0 and 64 - shift a
    // shift by the full width, which is undefined.
    if (have == 0) {
        for (; i + 8 <= bytes.size(); i += 8) {
            compress(v_, littleEndianWord(bytes.data() + i));
        }
    } else {
        // Eight bytes at a time whatever the alignment: the first 8 - have of
        // them complete the block in tail_, the rest start the next one.
        const unsigned shift = static_cast<unsigned>(have * 8);
        for (; i + 8 <= bytes.size(); i += 8) {
            const std::uint64_t word = littleEndianWord(bytes.data() + i);
            compress(v_, tail_ | (word << shift));
            // With have = 3, the word's low five bytes completed the block, and its top three move
            // down by 40 bits to become the new tail.
            tail_ = word >> (64 - shift);
        }
    }
    // i is a multiple of 8 here, so length_ % 8 still tells where in tail_ the next single byte
    // goes.
    length_ += i;
    for (; i < bytes.size(); ++i) {
        tail_ |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (length_ % 8 * 8);
        if (++length_ % 8 == 0) {
            compress(v_, tail_);
            tail_ = 0;
        }
    }
}

void SipHasher::updateWord(std::uint64_t word) {
    const std::size_t have = length_ % 8;
    if (have == 0) {
        compress(v_, word);
    } else {
        const unsigned shift = static_cast<unsigned>(have * 8);
        compress(v_, tail_ | (word << shift));
        tail_ = word >> (64 - shift);
    }
    length_ += 8;
}

std::uint64_t SipHasher::finish() const {
    // Finishing works on a copy, so the hasher can take more bytes afterwards or be finished
    // again.
    State v = {v_[0], v_[1], v_[2], v_[3]};
    return finalize(v, tail_, length_);
}

std::uint64_t sipHash(SipKey key, std::string_view bytes) {
    SipHasher hasher(key);
    hasher.update(bytes);
    return hasher.finish();
}

std::uint64_t sipHashWord(SipKey key, std::uint64_t word) {
    State v;
    start(v, key);
    compress(v, word);
    return finalize(v, 0, 8);
}

}  // namespace zorivel::sayings

#include "server/deck/deck_cookie.h"

#include <algorithm>
#include <array>

namespace zorivel::sayings {

namespace {

// Raised whenever the layout changes, so that older cookies read as
// malformed and start a new deck instead of being misread.
constexpr unsigned char kVersion = 1;
constexpr std::size_t kSignedBytes = 1 + 4 + 8 + 4;
constexpr std::size_t kBytes = kSignedBytes + 8;
constexpr std::size_t kCharacters = (kBytes * 8 + 5) / 6;

using Bytes = std::array<unsigned char, kBytes>;

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Each character's six bits, or -1 for a character outside the alphabet.
constexpr auto kSextets = [] {
    std::array<signed char, 256> table{};
    table.fill(-1);
    for (int i = 0; i < 64; ++i) {
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
    }
    return table;
}();

void put(Bytes& bytes, std::size_t at, std::uint64_t value, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

std::uint64_t get(const Bytes& bytes, std::size_t at, std::size_t count) {
    std::uint64_t value = 0;
    for (std::size_t i = count; i-- > 0;) {
        value = (value << 8) | bytes[at + i];
    }
    return value;
}

std::uint64_t signature(const Bytes& bytes, SipKey signingKey) {
    return sipHash(signingKey,
                   std::string_view(reinterpret_cast<const char*>(bytes.data()), kSignedBytes));
}

}  // namespace

std::string encodeDeckCookie(const DeckPlace& place, SipKey signingKey) {
    Bytes bytes{};
    bytes[0] = kVersion;
    put(bytes, 1, place.collection, 4);
    put(bytes, 5, place.seed, 8);
    put(bytes, 13, place.position, 4);
    put(bytes, kSignedBytes, signature(bytes, signingKey), 8);

    // Three bytes to four characters; the last byte alone makes two.
    char value[kCharacters];
    std::size_t out = 0;
    for (std::size_t at = 0; at < kBytes; at += 3) {
        const std::size_t count = std::min<std::size_t>(3, kBytes - at);
        std::uint32_t group = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            group = (group << 8) | (i < count ? bytes[at + i] : 0u);
        }
        for (std::size_t i = 0; i <= count; ++i) {
            value[out++] = kAlphabet[(group >> (18 - 6 * i)) & 0x3fu];
        }
    }
    return std::string(value, sizeof value);
}

DeckCookieReading decodeDeckCookie(std::string_view value, SipKey signingKey) {
    DeckCookieReading reading;
    if (value.size() != kCharacters) {
        return reading;
    }
    Bytes bytes{};
    std::size_t filled = 0;
    std::uint32_t buffer = 0;
    unsigned bits = 0;
    for (const char c : value) {
        const int six = kSextets[static_cast<unsigned char>(c)];
        if (six < 0) {
            return reading;
        }
        buffer = (buffer << 6) | static_cast<std::uint32_t>(six);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes[filled++] = static_cast<unsigned char>(buffer >> bits);
        }
    }
    // Only one spelling of each cookie: the bits past the last byte are zero.
    if ((buffer & ((1u << bits) - 1u)) != 0 || bytes[0] != kVersion) {
        return reading;
    }
    // One comparison of whole words, so the time taken tells nothing about
    // how much of a guessed signature was right.
    if (get(bytes, kSignedBytes, 8) != signature(bytes, signingKey)) {
        reading.outcome = DeckCookieReading::Outcome::Unsigned;
        return reading;
    }
    reading.outcome = DeckCookieReading::Outcome::Read;
    reading.place.collection = static_cast<std::uint32_t>(get(bytes, 1, 4));
    reading.place.seed = get(bytes, 5, 8);
    reading.place.position = static_cast<std::uint32_t>(get(bytes, 13, 4));
    return reading;
}

}  // namespace zorivel::sayings

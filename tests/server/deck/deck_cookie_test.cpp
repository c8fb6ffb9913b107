/*
 * Checks the text form of a client's place in its deck: encodeDeckCookie signs a DeckPlace into a
 * value, and decodeDeckCookie gives the place back or says why not. Malformed means that the value
 * does not have the right form, Unsigned that it has the form but not this key's signature.
 */
#include "server/deck/deck_cookie.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace zorivel::sayings {
namespace {

using Outcome = DeckCookieReading::Outcome;

constexpr SipKey kKey{0x452821e638d01377u, 0xbe5466cf34e90c6cu};
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

TEST(DeckCookie, CarriesAPlaceThroughItsValue) {
    constexpr auto kMost32 = std::numeric_limits<std::uint32_t>::max();
    constexpr auto kMost64 = std::numeric_limits<std::uint64_t>::max();
    // The smallest and largest numbers show that the length does not vary with the place.
    for (const DeckPlace& place : {DeckPlace{0, 0, 0}, DeckPlace{0x9e3779b9u, 42, 77},
                                   DeckPlace{kMost32, kMost64, kMost32 - 1}}) {
        const std::string value = encodeDeckCookie(place, kKey);
        // Short, and only characters that need no quoting in a cookie value.
        EXPECT_EQ(value.size(), 34u) << value;
        EXPECT_EQ(value.find_first_not_of(kAlphabet), std::string::npos) << value;

        const DeckCookieReading reading = decodeDeckCookie(value, kKey);
        EXPECT_EQ(reading.outcome, Outcome::Read) << value;
        EXPECT_EQ(reading.place, place) << value;
    }
}

TEST(DeckCookie, RefusesEveryChangedCharacter) {
    const std::string value = encodeDeckCookie({0x01020304u, 0x1122334455667788u, 5}, kKey);
    for (std::size_t at = 0; at < value.size(); ++at) {
        // The view ends before the array's closing null, so 63 other characters are tried at each
        // of the 34 positions. Either kind of refusal will do.
        for (const char c : std::string_view(kAlphabet)) {
            if (c == value[at]) {
                continue;
            }
            std::string changed = value;
            changed[at] = c;
            ASSERT_NE(decodeDeckCookie(changed, kKey).outcome, Outcome::Read) << changed;
        }
    }
}

TEST(DeckCookie, RefusesCutLengthenedAndForeignValuesAsMalformed) {
    const std::string value = encodeDeckCookie({7, 8, 9}, kKey);
    // Length 0 counts as malformed here, while the dealer reports an empty cookie as NoCookie.
    for (std::size_t length = 0; length < value.size(); ++length) {
        EXPECT_EQ(decodeDeckCookie(value.substr(0, length), kKey).outcome, Outcome::Malformed)
            << length;
    }
    // Several of these have the right length of 34, so the characters themselves must be refused.
    for (const std::string& other :
         {value + "A", value + value, "\"" + value + "\"", value.substr(0, 33) + "=",
          value.substr(0, 33) + "+", std::string(34, '\0'), std::string(34, '\xff'),
          std::string("0123456789abcdef0123456789abcdef")}) {
        EXPECT_EQ(decodeDeckCookie(other, kKey).outcome, Outcome::Malformed) << other;
    }
}

TEST(DeckCookie, TellsACookieOfAnotherKeyFromAMalformedOne) {
    const std::string value = encodeDeckCookie({7, 8, 9}, kKey);
    // One key bit differs and the value is untouched, so only the signature can fail.
    EXPECT_EQ(decodeDeckCookie(value, SipKey{kKey.k0, kKey.k1 ^ 1}).outcome, Outcome::Unsigned);
}

}  // namespace
}  // namespace zorivel::sayings

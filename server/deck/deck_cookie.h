#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "server/deck/siphash.h"

namespace zorivel::sayings {

// Where a client is in its deck, as its cookie carries it.
struct DeckPlace {
    std::uint32_t collection = 0;  // identifies the collection the deck was dealt from
    std::uint64_t seed = 0;        // chooses the deck's order
    std::uint32_t position = 0;    // the next card to deal
    friend bool operator==(const DeckPlace&, const DeckPlace&) = default;
};

// The cookie value for a place: 25 bytes in unpadded base64url (34 characters,
// all allowed in a cookie value): a version byte, the collection, the seed and
// the position, little-endian, then a SipHash-2-4 signature of those 17 bytes.
std::string encodeDeckCookie(const DeckPlace& place, SipKey signingKey);

struct DeckCookieReading {
    enum class Outcome {
        Read,
        Malformed,  // not a deck cookie of this version at all
        Unsigned,   // the signature does not match: altered, or signed with another key
    };
    Outcome outcome = Outcome::Malformed;
    DeckPlace place;  // only for Read
};

// Reads a cookie value made by encodeDeckCookie with the same key. Anything
// else, of any length or content, is Malformed or Unsigned.
DeckCookieReading decodeDeckCookie(std::string_view value, SipKey signingKey);

}  // namespace zorivel::sayings

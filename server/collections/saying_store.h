#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "server/collections/mapped_text.h"
#include "server/collections/saying_entry.h"
#include "server/collections/saying_text.h"
#include "server/deck/dealer.h"

namespace zorivel::sayings::collections {

// A collection held compactly for serving: every saying and author back to
// back in one buffer, and two 32-bit offsets per entry. Costs the text itself
// plus 8 bytes an entry, where a vector of entries costs 64 bytes an entry
// plus a heap block for every string too long to sit inside it.
class SayingStore {
public:
    struct Entry {
        std::string_view saying;
        std::string_view author;
        // Whether either holds a character the page writes as a reference.
        bool needsEscaping;
    };

    // Room for about this many more bytes of text, so that the entries go in
    // without the buffer growing past what they need. Room not written costs
    // no memory (mapped_text.h).
    void reserveText(std::size_t bytes);
    // Throws std::length_error once the text outgrows 2 GiB.
    void add(std::string_view saying, std::string_view author) {
        add(saying, author, needsCharacterReferences(saying) || needsCharacterReferences(author));
    }
    void add(const SayingEntry& entry) { add(entry.saying, entry.author); }
    // The same when it is known already whether the entry needs escaping.
    void add(std::string_view saying, std::string_view author, bool needsEscaping);
    // Gives back what the reservations left unused.
    void shrinkToFit();

    std::size_t size() const { return starts_.size() / sizeof(Starts); }
    bool empty() const { return size() == 0; }
    Entry operator[](std::size_t index) const;

    // The bytes the store holds on the heap, reserved room included.
    std::size_t bytesHeld() const;

    // What the decks of this collection are dealt from.
    DeckCollection deckCollection() const {
        return {static_cast<std::uint32_t>(size()), fingerprint_.value()};
    }

private:
    static constexpr std::uint32_t kEscapeBit = 0x8000'0000u;

    MappedText text_;
    // Where each entry's saying starts, and its author, with kEscapeBit set
    // when the entry needs escaping; each author ends where the next saying
    // starts. Mapped like the text, so growing them copies nothing either.
    struct Starts {
        std::uint32_t saying;
        std::uint32_t author;
    };
    Starts startsAt(std::size_t index) const;
    MappedText starts_;
    CollectionFingerprint fingerprint_;
};

}  // namespace zorivel::sayings::collections

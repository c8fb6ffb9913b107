#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "server/collections/saying_entry.h"
#include "server/collections/saying_part.h"
#include "server/collections/saying_text.h"
#include "server/deck/dealer.h"
#include "server/deck/siphash.h"

namespace zorivel::sayings::collections {

// A collection held compactly for serving, in parts, one a file
// (saying_part.h): every saying and author back to back and two 32-bit
// offsets per entry. Costs the text itself plus 8 bytes an entry, where a
// vector of entries costs 64 bytes an entry plus a heap block for every
// string too long to sit inside it. Parts are shared: a reload that finds a
// file unchanged serves the part it had, so only what changed is held twice
// while the new store is built beside the one serving.
class SayingStore {
public:
    using Entry = SayingPart::Entry;

    // The part's entries after those the store holds; the part is sealed
    // and never changes again.
    void addPart(std::shared_ptr<const SayingPart> part);

    // Entries one by one, into a part the store builds itself.
    // Throws std::length_error once its text outgrows 2 GiB.
    void add(std::string_view saying, std::string_view author) {
        add(saying, author, needsCharacterReferences(saying) || needsCharacterReferences(author));
    }
    void add(const SayingEntry& entry) { add(entry.saying, entry.author); }
    // The same when it is known already whether the entry needs escaping.
    void add(std::string_view saying, std::string_view author, bool needsEscaping);
    // Gives back what the part built by add left unused.
    void shrinkToFit();

    std::size_t size() const { return size_; }
    bool empty() const { return size() == 0; }
    Entry operator[](std::size_t index) const;

    std::size_t parts() const { return parts_.size(); }
    const std::shared_ptr<const SayingPart>& part(std::size_t index) const { return parts_[index]; }

    // The bytes the store holds, reserved room included; parts shared with
    // another store count in both.
    std::size_t bytesHeld() const;

    // What the decks of this collection are dealt from.
    DeckCollection deckCollection() const {
        return {static_cast<std::uint32_t>(size()), fingerprint_};
    }

private:
    static void join(SipHasher& hasher, std::size_t size, std::uint64_t fingerprint);
    void refreshFingerprint();

    std::vector<std::shared_ptr<const SayingPart>> parts_;
    std::vector<std::size_t> ends_;  // the entries up to the end of each part
    std::size_t size_ = 0;
    // The part add() writes into, the last of parts_, until a part is added,
    // and its fingerprint, entry by entry, as sealing it would not keep it.
    std::shared_ptr<SayingPart> open_;
    CollectionFingerprint openFingerprint_;
    // The collection's fingerprint: each part's size and fingerprint in
    // order, under the same plain hash as the parts' own (dealer.h).
    SipHasher joined_{SipKey{}};
    std::uint64_t fingerprint_ = 0;
};

}  // namespace zorivel::sayings::collections

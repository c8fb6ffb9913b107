#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "server/collections/mapped_text.h"

namespace zorivel::sayings::collections {

// The sayings of one collection file as the store serves them: every saying
// and author back to back, then two 32-bit offsets per entry, all in one
// mapping of its own (mapped_text.h). A part is built and sealed on the
// thread that reads its file, fingerprint included, and then only read, so
// the store takes it as it is and a reload keeps the parts of the files it
// finds unchanged instead of building them again.
class SayingPart {
public:
    struct Entry {
        std::string_view saying;
        std::string_view author;
        // Whether either holds a character the page writes as a reference.
        bool needsEscaping;
    };

    SayingPart() = default;
    SayingPart(const SayingPart&) = delete;
    SayingPart& operator=(const SayingPart&) = delete;

    // Room for about this many bytes of text; room not written costs no memory.
    void reserve(std::size_t bytes) { text_.reserve(bytes); }
    // Throws std::length_error once the text outgrows 2 GiB.
    void add(std::string_view saying, std::string_view author, bool needsEscaping);
    // Moves the offsets behind the text and gives back the room left over.
    // Nothing is added after.
    void seal();
    bool sealed() const { return sealed_; }

    std::size_t size() const { return count_; }
    std::size_t textBytes() const { return textBytes_; }
    Entry operator[](std::size_t index) const;
    // A plain hash of the entries in order, once sealed.
    std::uint64_t fingerprint() const;
    std::size_t bytesHeld() const { return text_.capacity() + open_.capacity() * sizeof(Starts); }

    // The same entries, byte for byte.
    bool sameEntries(const SayingPart& other) const;

private:
    static constexpr std::uint32_t kEscapeBit = 0x8000'0000u;
    // Where an entry's saying starts, and its author, with kEscapeBit set
    // when the entry needs escaping; each author ends where the next saying
    // starts.
    struct Starts {
        std::uint32_t saying;
        std::uint32_t author;
    };
    Starts startsAt(std::size_t index) const;

    MappedText text_;  // the text, then the sealed offsets
    std::size_t textBytes_ = 0;
    std::size_t count_ = 0;
    bool sealed_ = false;
    std::vector<Starts> open_;  // the offsets until the part is sealed
    std::uint64_t fingerprint_ = 0;
};

}  // namespace zorivel::sayings::collections

#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "server/collections/mapped_text.h"
#include "server/collections/saying_entry.h"
#include "server/collections/saying_store.h"

namespace zorivel::sayings::collections {

// What one collection file gives, read on its own so that files can be read
// side by side: its sayings back to back, what was left out, and what went
// wrong. Nothing of it is said or served until the loader takes it, in the
// order the files were given.
class FileEntries final : public EntrySink {
public:
    FileEntries() = default;
    // Writes the sayings into room, a buffer given back by an earlier file.
    explicit FileEntries(MappedText room) : text_(std::move(room)) { text_.clear(); }
    // The buffer the sayings were in, for a later file.
    MappedText releaseRoom() { return std::move(text_); }

    std::uintmax_t bytes = 0;         // the size of the file as read
    std::vector<std::string> notes;   // warnings met on the way, in order
    std::size_t skipped = 0;          // entries left out
    std::vector<SkippedEntry> named;  // the first few of them
    // CollectionError, CollectionFileError or SayingsSourceError: the file
    // cannot be served.
    std::exception_ptr error;

    std::size_t sayings() const { return starts_.size() / 2; }
    // Room for this many bytes of sayings, so that they go in without a copy.
    void reserve(std::size_t room) { text_.reserve(room); }
    // Hands the sayings to the sink, or adds them to the store, in order.
    void giveTo(EntrySink& sink) const;
    void giveTo(SayingStore& store) const;
    // "line 268: control character; line 300: invalid UTF-8; …"
    std::string describeSkipped() const;

    void take(std::string_view saying, std::string_view author) override;
    void takeKnowing(std::string_view saying, std::string_view author,
                     bool needsEscaping) override;
    void skip(SkippedEntry entry) override;

private:
    template <typename Take>
    void forEach(const Take& take) const;

    // Mapped, not from the heap, like the buffer the file is read into: a
    // reader's heap would keep what the loader frees.
    MappedText text_;
    // The start of each saying and of its author, this with kEscapeBit set
    // when the entry needs escaping (worked out here, off the taker's thread).
    std::vector<std::uint32_t> starts_;
    static constexpr std::uint32_t kEscapeBit = 0x8000'0000u;
};

// Reads and parses the file as a collection in either form, with the
// strfile index beside it when it has one, reading its bytes into buffer and
// its sayings into room. Never throws: what goes wrong is in the result's
// error.
FileEntries readFileEntries(const std::filesystem::path& file, MappedText& buffer, MappedText room);

}  // namespace zorivel::sayings::collections

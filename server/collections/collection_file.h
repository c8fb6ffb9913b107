#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "server/collections/mapped_text.h"
#include "server/collections/saying_entry.h"
#include "server/collections/saying_part.h"
#include "server/collections/saying_store.h"

namespace zorivel::sayings::collections {

// What a file's entries follow from: its bytes, and the strfile index beside
// it as far as the reading uses it.
struct ReadSource {
    std::uint64_t hash = 0;  // of the bytes, under this process's seed
    std::uintmax_t bytes = 0;
    bool indexPresent = false;
    bool indexRead = false;  // it reads as an index: then its two fields
    char delimiter = 0;
    bool rotated = false;
    friend bool operator==(const ReadSource&, const ReadSource&) = default;
};

// What one collection file gives, read on its own so that files can be read
// side by side: its sayings as a part of the store, what was left out, and
// what went wrong. Nothing of it is said or served until the loader takes
// it, in the order the files were given.
class FileEntries final : public EntrySink {
public:
    std::uintmax_t bytes = 0;         // the size of the file as read
    ReadSource source;                // known once the file is read
    std::vector<std::string> notes;   // warnings met on the way, in order
    std::size_t skipped = 0;          // entries left out
    std::vector<SkippedEntry> named;  // the first few of them
    // CollectionError, CollectionFileError or SayingsSourceError: the file
    // cannot be served.
    std::exception_ptr error;
    // The sayings, sealed once the file is read; shared with the store that
    // serves them and with the reading a reload compares against.
    std::shared_ptr<SayingPart> part = std::make_shared<SayingPart>();

    std::size_t sayings() const { return part->size(); }
    // Hands the sayings to the sink, or adds them to the store, in order.
    void giveTo(EntrySink& sink) const;
    void giveTo(SayingStore& store) const { store.addPart(part); }
    // "line 268: control character; line 300: invalid UTF-8; …"
    std::string describeSkipped() const;

    void take(std::string_view saying, std::string_view author) override;
    void takeKnowing(std::string_view saying, std::string_view author,
                     bool needsEscaping) override;
    void skip(SkippedEntry entry) override;
};

// What the last load read of a file, for the next one to reuse.
struct EarlierReading {
    const FileEntries* entries = nullptr;  // nothing when it was not served
    // Stat finds the file and its index as that load did, and as they were
    // well before it (file_snapshot.h): the reading stands without a look
    // at the bytes.
    bool unchanged = false;
};

// Reads and parses the file as a collection in either form, with the
// strfile index beside it when it has one, reading its bytes into buffer.
// Never throws: what goes wrong is in the result's error. A file an earlier
// reading stands for is not read; one whose bytes and index come out as the
// earlier reading's is not parsed but given that reading again, and one
// that parses to the same entries serves the earlier part: so a file
// replaced by one of the same bytes, as a package upgrade replaces it, costs
// its reading and no memory beside what it replaces.
FileEntries readFileEntries(const std::filesystem::path& file, MappedText& buffer,
                            const EarlierReading& earlier = {});

}  // namespace zorivel::sayings::collections

#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "server/collections/collection_file.h"
#include "server/collections/saying_entry.h"
#include "server/collections/saying_store.h"

namespace zorivel::sayings::collections {

// The file as a whole cannot be used: unreadable, too large, or no sayings.
class CollectionFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a collection in either form, told apart by its content: the
// tab-separated form (tab_separated_collection.h) or the fortune form
// (fortune_collection.h). A leading UTF-8 byte order mark is dropped.
CollectionReading parseCollection(std::string_view text);

// The same, handing each entry to the sink as it is read.
void readCollection(std::string_view text, EntrySink& sink);

// Files larger than this are refused rather than read into memory.
inline constexpr std::uintmax_t kMaxCollectionBytes = 16 * 1024 * 1024;
// And so are collections that together grow larger than this.
inline constexpr std::uintmax_t kMaxJoinedCollectionBytes = 64 * 1024 * 1024;

struct CollectionOptions {
    // Serve the offensive fortune files of a directory too.
    bool offensive = false;
    // Told what was left out, one line (without its line end) per file.
    std::function<void(const std::string&)> warn;
};

// Why a collection among several cannot be served. The message starts with
// the file's name: "FILE:LINE: what" for a line of a tab-separated file,
// "FILE: what", or "FILE is a strfile index; give the text file beside it".
class SayingsSourceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Loads every file in order and joins their sayings into one collection. A
// file is a collection in either form, and read as fortune reads it when it
// is a fortune file: a strfile index beside it gives its delimiter and tells
// whether it is rotated. Entries of a fortune file the program cannot show
// are left out, with one warning for the file; a file is refused only when
// nothing in it can be shown. A directory serves the fortune files in it
// (fortune_directory.h); a file in it that cannot be served is left out with
// a warning, and the directory is refused only when none can.
std::vector<SayingEntry> loadCollections(std::span<const std::filesystem::path> files,
                                         const CollectionOptions& options = {});

// The same into the compact form the server serves from, entry by entry:
// besides the store, only the text of the file being read is in memory.
SayingStore loadSayingStore(std::span<const std::filesystem::path> files,
                            const CollectionOptions& options = {});

class CollectionLoader;

// What a load read of each file it served, by the file's name.
using FileReadings = std::map<std::filesystem::path, FileEntries>;

// The same in two steps, so that what is to be read is known before it is:
// listing the directories given, then reading every file.
class SayingStoreLoad {
public:
    // Throws SayingsSourceError when a directory cannot be listed.
    SayingStoreLoad(std::span<const std::filesystem::path> paths, CollectionOptions options);
    SayingStoreLoad(const SayingStoreLoad&) = delete;
    SayingStoreLoad& operator=(const SayingStoreLoad&) = delete;
    ~SayingStoreLoad();

    // Every file the reading reads, in order.
    std::span<const std::filesystem::path> files() const;
    // Once only. earlier: for each of files(), what the last load read of
    // it, which a file found unchanged serves again; readings: told what
    // this load read of each file it serves.
    SayingStore read(std::vector<EarlierReading> earlier = {}, FileReadings* readings = nullptr);

private:
    const CollectionOptions options_;
    std::unique_ptr<CollectionLoader> loader_;
};

}  // namespace zorivel::sayings::collections

#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "server/saying_entry.h"
#include "server/saying_store.h"

namespace zorivel::sayings {

// The file as a whole cannot be used: unreadable, too large, or no sayings.
class CollectionFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a collection in either form, told apart by its content: the
// tab-separated form (tab_separated_collection.h) or the fortune form
// (fortune_collection.h). A leading UTF-8 byte order mark is dropped.
std::vector<SayingEntry> parseCollection(std::string_view text);

// Files larger than this are refused rather than read into memory.
inline constexpr std::uintmax_t kMaxCollectionBytes = 16 * 1024 * 1024;
// And so are collections that together grow larger than this.
inline constexpr std::uintmax_t kMaxJoinedCollectionBytes = 64 * 1024 * 1024;

// Reads and parses the file; throws CollectionFileError when it cannot be
// read or holds no saying, CollectionError for a bad line or entry.
std::vector<SayingEntry> loadCollection(const std::filesystem::path& file);

// Why a collection among several cannot be served. The message starts with
// the file's name, then its line and, for a fortune file, the entry:
// "FILE:LINE: entry N: what", "FILE:LINE: what" or "FILE: what".
class SayingsSourceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Loads every file in order and joins their sayings into one collection.
std::vector<SayingEntry> loadCollections(std::span<const std::filesystem::path> files);

// The same into the compact form the server serves from. One file's text and
// entries are in memory at a time besides the store.
SayingStore loadSayingStore(std::span<const std::filesystem::path> files);

}  // namespace zorivel::sayings

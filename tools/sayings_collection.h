#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zorivel::sayings {

struct SayingEntry {
    std::string saying;
    std::string author;
    friend bool operator==(const SayingEntry&, const SayingEntry&) = default;
};

// A line of the collection that cannot be served. line counts from 1.
class CollectionError : public std::runtime_error {
public:
    CollectionError(std::size_t line, const std::string& what)
        : std::runtime_error(what), line_(line) {}
    std::size_t line() const { return line_; }

private:
    std::size_t line_;
};

// The file as a whole cannot be used: unreadable, too large, or no sayings.
class CollectionFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the collection's text: one "saying TAB author" per line, UTF-8.
// Lines starting with '#' are comments; blank lines are skipped; a line may
// end in CR LF. Spaces around either field are dropped. Every other line
// that is not exactly two non-empty fields of text the program can show
// (valid UTF-8 within the Basic Multilingual Plane, no control characters)
// throws CollectionError with its line number.
std::vector<SayingEntry> parseCollection(std::string_view text);

// Files larger than this are refused rather than read into memory.
inline constexpr std::uintmax_t kMaxCollectionBytes = 16 * 1024 * 1024;

// Reads and parses the file; throws CollectionFileError when it cannot be
// read or holds no saying, CollectionError for a bad line.
std::vector<SayingEntry> loadCollection(const std::filesystem::path& file);

}  // namespace zorivel::sayings

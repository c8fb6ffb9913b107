#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace zorivel::sayings {

struct SayingEntry {
    std::string saying;
    std::string author;  // may be empty: the page then shows an empty author line
    friend bool operator==(const SayingEntry&, const SayingEntry&) = default;
};

// A part of a collection that cannot be served. line counts from 1; entry
// counts the sayings of a fortune file from 1 and is 0 for a tab-separated
// file, whose lines are its entries.
class CollectionError : public std::runtime_error {
public:
    CollectionError(std::size_t line, const std::string& what, std::size_t entry = 0)
        : std::runtime_error(what), line_(line), entry_(entry) {}
    std::size_t line() const { return line_; }
    std::size_t entry() const { return entry_; }

private:
    std::size_t line_;
    std::size_t entry_;
};

}  // namespace zorivel::sayings

#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorivel::sayings::collections {

struct SayingEntry {
    std::string saying;
    std::string author;  // may be empty: the page then shows an empty author line
    friend bool operator==(const SayingEntry&, const SayingEntry&) = default;
};

// An entry of a fortune file left out because the program cannot show it:
// the line the problem is on, counted from 1, and the problem.
struct SkippedEntry {
    std::size_t line = 0;
    std::string problem;
    friend bool operator==(const SkippedEntry&, const SkippedEntry&) = default;
};

// What one collection file gives.
struct CollectionReading {
    std::vector<SayingEntry> sayings;
    std::vector<SkippedEntry> skipped;
    friend bool operator==(const CollectionReading&, const CollectionReading&) = default;
};

// Takes a collection's entries as a reader finds them, so that the reader
// holds no more than the entry at hand: the texts last only for the call.
class EntrySink {
public:
    virtual ~EntrySink() = default;
    virtual void take(std::string_view saying, std::string_view author) = 0;
    // The same from a reader that found already whether the saying or the
    // author holds a character the page writes as a reference (saying_text.h).
    virtual void takeKnowing(std::string_view saying, std::string_view author,
                             bool /*needsEscaping*/) {
        take(saying, author);
    }
    virtual void skip(SkippedEntry skipped) = 0;
};

// Keeps every entry, as a CollectionReading.
class ReadingSink final : public EntrySink {
public:
    void take(std::string_view saying, std::string_view author) override {
        reading.sayings.push_back({std::string(saying), std::string(author)});
    }
    void skip(SkippedEntry skipped) override { reading.skipped.push_back(std::move(skipped)); }

    CollectionReading reading;
};

// A line of a tab-separated collection that cannot be served; line counts
// from 1.
class CollectionError : public std::runtime_error {
public:
    CollectionError(std::size_t line, const std::string& what)
        : std::runtime_error(what), line_(line) {}
    std::size_t line() const { return line_; }

private:
    std::size_t line_;
};

}  // namespace zorivel::sayings::collections

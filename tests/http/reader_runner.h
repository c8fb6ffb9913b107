#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "retrieval/http/response_reader.h"

namespace zorivel::testing {

// What reading one answer came to, compared across ways of splitting it.
struct ReadOutcome {
    bool done = false;
    std::string error;  // empty when none
    int status = 0;
    std::string body;
    std::string leftover;
    bool keepAlive = false;

    friend bool operator==(const ReadOutcome&, const ReadOutcome&) = default;
};

// Feeds bytes cut at the given offsets (ascending), then the close if asked;
// what the reader came upon is added to found.
inline ReadOutcome readWithSplits(std::string_view bytes, const std::vector<std::size_t>& cuts,
                                  bool closeAtEnd, http::ReadEvents& found) {
    http::ResponseReader reader;
    ReadOutcome out;
    try {
        std::size_t at = 0;
        for (std::size_t cut : cuts) {
            reader.feed(bytes.substr(at, cut - at), found);
            at = cut;
        }
        reader.feed(bytes.substr(at), found);
        if (closeAtEnd)
            reader.feedEof(found);
    } catch (const std::exception& e) {
        out.error = e.what();
    }
    out.done = reader.done();
    out.status = reader.headComplete() ? reader.head().status : 0;
    out.body = reader.body();
    out.leftover = reader.leftover();
    out.keepAlive = out.done && reader.keepAlive();
    if (!out.error.empty())
        out.body.clear();  // a failed answer has no body to compare
    return out;
}

inline ReadOutcome readWithSplits(std::string_view bytes, const std::vector<std::size_t>& cuts,
                                  bool closeAtEnd) {
    http::ReadEvents ignored;
    return readWithSplits(bytes, cuts, closeAtEnd, ignored);
}

// Every way the reader is run for one case: whole, one byte at a time, and
// split once at every offset.
inline std::vector<std::vector<std::size_t>> allSplits(std::size_t size) {
    std::vector<std::vector<std::size_t>> ways{{}};
    std::vector<std::size_t> bytewise;
    for (std::size_t i = 1; i < size; ++i)
        bytewise.push_back(i);
    ways.push_back(bytewise);
    for (std::size_t i = 1; i < size; ++i)
        ways.push_back({i});
    return ways;
}

}  // namespace zorivel::testing

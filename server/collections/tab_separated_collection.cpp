/*
 * Turns tab-separated text into pairs of saying and author, one line at a time. The reading loop
 * cuts a line off the front, counts it and hands it to the line parser, which returns two views,
 * returns nothing for a line to skip, or throws with the line's number. A pair goes to the sink
 * before the next line is looked at; the vector form is the same loop with a collecting sink.
 */
#include "server/collections/tab_separated_collection.h"

#include <optional>

#include "server/collections/saying_text.h"

namespace zorivel::sayings::collections {

namespace {

std::string_view trimSpaces(std::string_view field) {
    const auto first = field.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    return field.substr(first, field.find_last_not_of(' ') - first + 1);
}

// Both views point into the text being read, so they hold only as long as it does.
struct Fields {
    std::string_view saying;
    std::string_view author;
};

std::optional<Fields> parseLine(std::string_view line, std::size_t number) {
    // The CR goes first, so that a line of CR LF alone counts as blank.
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    // Only spaces are trimmed: a line holding just a tab is not blank and ends as "empty saying".
    // A '#' after a space starts no comment.
    if (line.empty() || line.front() == '#' || trimSpaces(line).empty()) {
        return std::nullopt;
    }
    const auto tab = line.find('\t');
    if (tab == std::string_view::npos) {
        throw CollectionError(number, "no tab between saying and author");
    }
    if (line.find('\t', tab + 1) != std::string_view::npos) {
        throw CollectionError(number, "more than one tab (expected: saying TAB author)");
    }
    const std::string_view saying = trimSpaces(line.substr(0, tab));
    const std::string_view author = trimSpaces(line.substr(tab + 1));
    if (saying.empty()) {
        throw CollectionError(number, "empty saying");
    }
    if (author.empty()) {
        throw CollectionError(number, "empty author");
    }
    if (auto problem = textProblem(saying)) {
        throw CollectionError(number, "saying: " + *problem);
    }
    if (auto problem = textProblem(author)) {
        throw CollectionError(number, "author: " + *problem);
    }
    return Fields{saying, author};
}

}  // namespace

void readTabSeparated(std::string_view text, EntrySink& sink) {
    std::size_t number = 0;
    while (!text.empty()) {
        // Skipped lines count too, so an error names the line's place in the text, from 1.
        ++number;
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // A last line without a newline is taken whole; one that ends in a newline leaves no empty
        // line behind.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (const auto fields = parseLine(line, number)) {
            sink.take(fields->saying, fields->author);
        }
    }
}

std::vector<SayingEntry> parseTabSeparated(std::string_view text) {
    ReadingSink sink;
    readTabSeparated(text, sink);
    return std::move(sink.reading.sayings);
}

}  // namespace zorivel::sayings::collections

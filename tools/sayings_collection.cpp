/*
 * Turns the text of a sayings file into saying and author pairs, refusing the whole file at its
 * first bad line. loadCollection checks the size, reads the bytes and passes them to
 * parseCollection, which cuts them into numbered lines for parseLine. That splits a line at its
 * tab, trims both halves and has textProblem check their bytes. Until an entry is built, the
 * pieces are views into the caller's text; the entry then holds copies, so the result outlives
 * that text.
 */
#include "tools/sayings_collection.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>

namespace zorivel::sayings {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Only U+0020 is trimmed; a tab stays. For " a b " the first hit is 1 and the last 3, so the
// length is 3.
std::string_view trimSpaces(std::string_view field) {
    const auto first = field.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    return field.substr(first, field.find_last_not_of(' ') - first + 1);
}

// What is wrong with the field's bytes, if anything. The program decodes
// only one- to three-byte UTF-8 forms and shows no control characters, so
// anything else would reach the window as an empty or broken line.
std::optional<std::string> textProblem(std::string_view field) {
    std::size_t i = 0;
    while (i < field.size()) {
        const auto lead = static_cast<unsigned char>(field[i]);
        std::size_t length = 0;
        char32_t cp = 0;
        // Leads 0x80 to 0xC1 and above 0xF4 fall through to invalid: continuation bytes, overlong
        // two-byte forms, or values past Unicode's end.
        if (lead < 0x80) {
            length = 1;
            cp = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            cp = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            cp = lead & 0x0Fu;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            return "character outside the Basic Multilingual Plane (the program cannot show it)";
        } else {
            return "invalid UTF-8";
        }
        // Must come before the loop, which reads field[i + k] without a bounds check.
        if (i + length > field.size()) {
            return "invalid UTF-8";
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(field[i + k]);
            if ((next & 0xC0u) != 0x80u) {
                return "invalid UTF-8";
            }
            // Each continuation byte adds six bits: E2 80 94 goes from 2 to 0x80 to 0x2014.
            cp = (cp << 6) | (next & 0x3Fu);
        }
        // The lead alone cannot rule these out: E0 80 80 is overlong, and ED A0 80 gives the
        // surrogate 0xD800.
        if ((length == 3 && cp < 0x800) || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return "invalid UTF-8";
        }
        if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) {
            return "control character";
        }
        i += length;
    }
    return std::nullopt;
}

std::optional<SayingEntry> parseLine(std::string_view line, std::size_t number) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    // A '#' after leading spaces does not make a comment, and a line holding just a tab is not
    // blank: it fails below as an empty saying.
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
    return SayingEntry{std::string(saying), std::string(author)};
}

}  // namespace

std::vector<SayingEntry> parseCollection(std::string_view text) {
    // U+FEFF would pass textProblem, so a mark left here would become part of the first saying or
    // hide a leading '#'.
    if (text.starts_with(kByteOrderMark)) {
        text.remove_prefix(kByteOrderMark.size());
    }
    std::vector<SayingEntry> entries;
    std::size_t number = 0;
    while (!text.empty()) {
        ++number;
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // A final newline leaves nothing behind, so it adds no extra line; a last line without one
        // is still parsed.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (auto entry = parseLine(line, number)) {
            entries.push_back(std::move(*entry));
        }
    }
    return entries;
}

std::vector<SayingEntry> loadCollection(const std::filesystem::path& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error) {
        throw CollectionFileError("cannot read: " + error.message());
    }
    if (size > kMaxCollectionBytes) {
        throw CollectionFileError("larger than 16 MiB; refusing to load it");
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw CollectionFileError(std::string("cannot open: ") + std::strerror(errno));
    }
    // The size may change after it was looked at; never read past the limit.
    std::string text;
    char buffer[65536];
    // The last, short read fails the stream but still delivers bytes, hence gcount. 70000 bytes
    // arrive as 65536, then 4464, then 0, which ends the loop.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (text.size() > kMaxCollectionBytes) {
            throw CollectionFileError("larger than 16 MiB; refusing to load it");
        }
    }
    // The loop ends alike at end of file and on a read error; only the latter sets bad().
    if (in.bad()) {
        throw CollectionFileError("cannot read the file");
    }
    std::vector<SayingEntry> entries = parseCollection(text);
    if (entries.empty()) {
        throw CollectionFileError("holds no sayings");
    }
    return entries;
}

}  // namespace zorivel::sayings

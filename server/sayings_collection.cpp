/*
 * Turns collection files into sayings, either as a vector of entries or as a SayingStore. Each
 * file is read whole under a size limit, its form is detected from the text, and the matching
 * parser makes the entries. loadEach runs these steps file by file for both joined loaders and
 * passes each result to a callback. It also rewrites the two collection errors as a
 * SayingsSourceError that names the file. The first bad file ends the load, so no partial result
 * is returned.
 */
#include "server/sayings_collection.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "server/collection_format.h"
#include "server/fortune_collection.h"
#include "server/tab_separated_collection.h"

namespace zorivel::sayings {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string readCollectionFile(const std::filesystem::path& file) {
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
    // The last, short read sets the stream's fail state but still delivers bytes, which gcount
    // reports. A file of 100000 bytes comes as 65536 and then 34464; the next read yields none and
    // ends the loop.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (text.size() > kMaxCollectionBytes) {
            throw CollectionFileError("larger than 16 MiB; refusing to load it");
        }
    }
    // Reaching the end also sets the fail bit, so only bad() tells a real read error from a normal
    // finish.
    if (in.bad()) {
        throw CollectionFileError("cannot read the file");
    }
    return text;
}

std::vector<SayingEntry> parseCollectionFile(const std::string& text) {
    std::vector<SayingEntry> entries = parseCollection(text);
    if (entries.empty()) {
        throw CollectionFileError("holds no sayings");
    }
    return entries;
}

}  // namespace

std::vector<SayingEntry> parseCollection(std::string_view text) {
    // The mark is dropped before detection, so neither the format check nor a parser sees it as
    // part of the first line.
    if (text.starts_with(kByteOrderMark)) {
        text.remove_prefix(kByteOrderMark.size());
    }
    switch (detectCollectionFormat(text)) {
        case CollectionFormat::Fortune:
            return parseFortune(text);
        case CollectionFormat::TabSeparated:
            break;
    }
    return parseTabSeparated(text);
}

std::vector<SayingEntry> loadCollection(const std::filesystem::path& file) {
    return parseCollectionFile(readCollectionFile(file));
}

namespace {

// Reads, checks and parses each file in order and hands its text and entries
// to take; errors name the file, its line and entry.
template <typename Take>
void loadEach(std::span<const std::filesystem::path> files, Take take) {
    // The sum runs over all files and is checked before parsing. Four files of exactly 16 MiB
    // reach the 64 MiB limit and pass; one more byte is refused, and the error names the file that
    // crossed it.
    std::uintmax_t joinedBytes = 0;
    for (const auto& file : files) {
        const std::string name = file.string();
        try {
            const std::string text = readCollectionFile(file);
            joinedBytes += text.size();
            if (joinedBytes > kMaxJoinedCollectionBytes) {
                throw CollectionFileError(
                    "the collections together are larger than 64 MiB; refusing to load more");
            }
            take(text, parseCollectionFile(text));
        } catch (const CollectionError& error) {
            const std::string entry =
                error.entry() == 0 ? "" : "entry " + std::to_string(error.entry()) + ": ";
            throw SayingsSourceError(name + ':' + std::to_string(error.line()) + ": " + entry +
                                     error.what());
        } catch (const CollectionFileError& error) {
            throw SayingsSourceError(name + ": " + error.what());
        }
    }
}

}  // namespace

// Entries are moved, not copied, into the joined vector, in the order of the files; duplicates
// stay.
std::vector<SayingEntry> loadCollections(std::span<const std::filesystem::path> files) {
    std::vector<SayingEntry> joined;
    loadEach(files, [&joined](const std::string&, std::vector<SayingEntry> entries) {
        joined.insert(joined.end(), std::make_move_iterator(entries.begin()),
                      std::make_move_iterator(entries.end()));
    });
    return joined;
}

SayingStore loadSayingStore(std::span<const std::filesystem::path> files) {
    SayingStore store;
    // Room for all of it at once: the entries' text is never longer than
    // the files', and growing the buffer file by file would copy it each time.
    std::uintmax_t total = 0;
    // A file whose size cannot be had counts as zero here, since this is only an estimate;
    // loadEach looks again and reports the error with the file's name.
    for (const auto& file : files) {
        std::error_code error;
        const auto size = std::filesystem::file_size(file, error);
        total += error ? 0 : std::min(size, kMaxCollectionBytes);
    }
    store.reserveText(static_cast<std::size_t>(std::min(total, kMaxJoinedCollectionBytes)));
    loadEach(files, [&store](const std::string&, std::vector<SayingEntry> entries) {
        for (const SayingEntry& entry : entries) {
            store.add(entry);
        }
    });
    // The room was sized from whole files, separators included, so what the entries did not use is
    // given up only after the last one is added.
    store.shrinkToFit();
    return store;
}

}  // namespace zorivel::sayings

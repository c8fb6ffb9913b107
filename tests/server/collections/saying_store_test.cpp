/*
 * Checks the store that holds sayings and authors, first filled entry by entry and then loaded
 * from files written to the temporary directory. What goes in is compared with what indexing gives
 * back, including the flag that tells the page renderer whether escaping is needed. The loaded
 * stores are also checked for their division into parts, their fingerprint and the memory they
 * hold relative to the text on disk.
 */
#include "server/collections/saying_store.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "server/collections/sayings_collection.h"
#include "server/pages/saying_page.h"

namespace zorivel::sayings::collections {
namespace {

using pages::renderSayingPage;

TEST(SayingStore, GivesBackEveryEntryAndWhetherItNeedsEscaping) {
    const std::vector<SayingEntry> entries{
        {"Первое", "Автор"}, {"Second", ""}, {"A < B & \"C\"", "Who>"}, {"x", "y"}};
    SayingStore store;
    for (const auto& entry : entries) {
        store.add(entry);
    }
    ASSERT_EQ(store.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto entry = store[i];
        EXPECT_EQ(entry.saying, entries[i].saying);
        EXPECT_EQ(entry.author, entries[i].author);
        // Only the third entry has characters special to HTML: <, &, quotes and >. Cyrillic text
        // alone must not set the flag.
        EXPECT_EQ(entry.needsEscaping, i == 2);
        std::string page;
        renderSayingPage(entry.saying, entry.author, entry.needsEscaping, page);
        std::string escaped;
        // Rendering with escaping forced on is the reference. A flag wrongly left false would let
        // the third entry's markup through and make the pages differ.
        renderSayingPage(entries[i].saying, entries[i].author, true, escaped);
        EXPECT_EQ(page, escaped);
    }
}

// A store of several files serves each file's entries from its part, in
// order across the parts' seams, and its fingerprint, which the decks are
// dealt by, is the same for the same files and changes with any byte of any
// saying or author.
TEST(SayingStore, PartsServeInOrderAndTheFingerprintFollowsEveryText) {
    // The process id keeps test runs going on at the same time out of each other's files.
    const std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) / ("parts-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary | std::ios::trunc) << text;
        return dir / name;
    };
    const std::vector<std::filesystem::path> files{write("a", "One\tAlpha\nTwo\tBeta\n"),
                                                   write("b", "Three\n-- Gamma\n%\nFour & more\n"),
                                                   write("c", "Five\tDelta\n")};
    const SayingStore store = loadSayingStore(files);
    ASSERT_EQ(store.parts(), 3u);
    const std::vector<SayingEntry> expected{{"One", "Alpha"},
                                            {"Two", "Beta"},
                                            {"Three", "Gamma"},
                                            {"Four & more", ""},
                                            {"Five", "Delta"}};
    ASSERT_EQ(store.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(store[i].saying, expected[i].saying) << i;
        EXPECT_EQ(store[i].author, expected[i].author) << i;
        // Index 3 is "Four & more", the second entry of the second file, so the flag has to stay
        // with its entry across the parts before it.
        EXPECT_EQ(store[i].needsEscaping, i == 3) << i;
    }

    const auto fingerprint = store.deckCollection().fingerprint;
    EXPECT_EQ(loadSayingStore(files).deckCollection().fingerprint, fingerprint);
    // Each row changes one file against the same starting set: a letter of an author with the
    // length unchanged, one byte added to a saying, a two-byte character added to an author, and a
    // whole new entry.
    for (const auto& [file, text] : std::vector<std::pair<std::string, std::string>>{
             {"a", "One\tAlpha\nTwo\tBetA\n"},
             {"b", "Three\n-- Gamma\n%\nFour & more.\n"},
             {"c", "Five\tDelta \xC3\xA9\n"},
             {"c", "Five\tDelta\nSix\tEpsilon\n"}}) {
        SCOPED_TRACE(file + ": " + text);
        std::ifstream in(dir / file, std::ios::binary);
        // The old text is kept before the file is overwritten and put back after the check, so
        // that changes from different rows never add up.
        const std::string original((std::istreambuf_iterator<char>(in)), {});
        in.close();
        write(file, text);
        EXPECT_NE(loadSayingStore(files).deckCollection().fingerprint, fingerprint);
        write(file, original);
    }
    // The files have been rewritten by now but hold their first bytes again, so the fingerprint
    // must follow content and not modification times.
    EXPECT_EQ(loadSayingStore(files).deckCollection().fingerprint, fingerprint);
    std::filesystem::remove_all(dir);
}

// A million short sayings, in four files as the size limit per file wants.
TEST(SayingStore, AMillionEntriesCostAtMostTwiceTheirText) {
    constexpr int kFiles = 4;
    constexpr int kPerFile = 250'000;
    std::vector<std::filesystem::path> files;
    std::uintmax_t textBytes = 0;
    for (int f = 0; f < kFiles; ++f) {
        files.push_back(std::filesystem::path(::testing::TempDir()) /
                        ("million-" + std::to_string(::getpid()) + "-" + std::to_string(f)));
        std::ofstream out(files.back(), std::ios::binary);
        for (int i = 0; i < kPerFile; ++i) {
            // Saying numbers run on across the files, while author numbers start again with i in
            // each one.
            out << "Saying number " << f * kPerFile + i << " of many\tAuthor " << i % 977 << '\n';
        }
        // Closing flushes the stream; without it file_size could miss bytes still buffered and
        // make the limit below too low.
        out.close();
        textBytes += std::filesystem::file_size(files.back());
    }

    const SayingStore store = loadSayingStore(files);
    EXPECT_EQ(store.size(), std::size_t{kFiles} * kPerFile);
    EXPECT_EQ(store[123'456].saying, "Saying number 123456 of many");
    // Entry 999,999 is the last of the fourth file, where i is 249,999, so its author is "Author
    // 864".
    EXPECT_EQ(store[999'999].author, "Author " + std::to_string(249'999 % 977));
    // The limit is measured against whole file sizes, tabs and newlines included.
    EXPECT_LE(store.bytesHeld(), 2 * textBytes);
    RecordProperty("bytes_per_text_byte", std::to_string(static_cast<double>(store.bytesHeld()) /
                                                         static_cast<double>(textBytes)));
    for (const auto& file : files) {
        std::filesystem::remove(file);
    }
}

}  // namespace
}  // namespace zorivel::sayings::collections

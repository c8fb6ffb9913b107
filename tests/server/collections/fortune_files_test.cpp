// Fortune files read from disk as fortune reads them: their strfile indexes
// (written by the real strfile), the warning for left-out entries, and
// directories of them.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "server/collections/collection_file.h"
#include "server/collections/mapped_text.h"
#include "server/collections/read_ahead.h"
#include "server/collections/saying_store_source.h"
#include "server/collections/sayings_collection.h"
#include "tests/support/child_process.h"

namespace zorivel::sayings::collections {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kStrfile = "/usr/bin/strfile";

class FortuneFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::path(::testing::TempDir()) /
               ("fortune-files-" + std::string(test->name()) + "-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path write(const std::string& name, const std::string& text) {
        const fs::path file = dir_ / name;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }

    // Runs strfile with the options on the file, writing FILE.dat beside it.
    static void index(const fs::path& file, std::vector<std::string> options = {}) {
        std::vector<std::string> argv{kStrfile, "-s"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(file.string());
        zorivel::testing::ChildProcess strfile(argv);
        ASSERT_EQ(strfile.waitForExit(20s), 0) << strfile.readErrors();
    }

    // Loads the path, keeping the warnings.
    std::vector<SayingEntry> load(const fs::path& path, bool offensive = false) {
        CollectionOptions options;
        options.offensive = offensive;
        options.warn = [this](const std::string& line) { warnings_.push_back(line); };
        return loadCollections(std::vector<std::filesystem::path>{path}, options);
    }

    std::string refusal(const fs::path& path, bool offensive = false) {
        try {
            load(path, offensive);
        } catch (const SayingsSourceError& error) {
            return error.what();
        }
        return "(loaded)";
    }

    static bool strfileInstalled() { return ::access(kStrfile, X_OK) == 0; }

    fs::path dir_;
    std::vector<std::string> warnings_;
};

#define REQUIRE_STRFILE()                                                       \
    if (!strfileInstalled()) {                                                  \
        GTEST_SKIP() << kStrfile << " is missing (Debian package fortune-mod)"; \
    }

TEST_F(FortuneFilesTest, LeftOutEntriesGiveOneWarningForTheFile) {
    const auto file =
        write("mixed", "bell\x01\n%\nfine\n%\nbad \xFF\n%\n\x1B\n%\nalso fine\n%\nNUL\x02\n");

    EXPECT_EQ(load(file), (std::vector<SayingEntry>{{"fine", ""}, {"also fine", ""}}));
    EXPECT_EQ(warnings_,
              std::vector<std::string>{
                  file.string() + ": 4 of 6 entries skipped (line 1: control character; line 5: "
                                  "invalid UTF-8; line 7: control character; …)"});
}

TEST_F(FortuneFilesTest, NoWarningWhenNothingIsLeftOut) {
    load(write("clean", "one\n%\ntwo\n"));
    EXPECT_EQ(warnings_, std::vector<std::string>{});
}

TEST_F(FortuneFilesTest, RotatedFileIsDecodedByItsIndex) {
    REQUIRE_STRFILE();
    const auto file = write("rotated", "Jul qvq gur puvpxra?\n\t-- Nabalzbhf\n%\n42%\n");
    index(file, {"-x"});

    EXPECT_EQ(load(file),
              (std::vector<SayingEntry>{{"Why did the chicken?", "Anonymous"}, {"42%", ""}}));
}

TEST_F(FortuneFilesTest, IndexGivesTheDelimiter) {
    REQUIRE_STRFILE();
    const auto file = write("hashes", "one\n#\ntwo\n%\nstill two\n");
    index(file, {"-c", "#"});

    EXPECT_EQ(load(file), (std::vector<SayingEntry>{{"one", ""}, {"two % still two", ""}}));
}

TEST_F(FortuneFilesTest, IndexGivenInPlaceOfItsText) {
    REQUIRE_STRFILE();
    const auto file = write("sayings", "one\n%\ntwo\n");
    index(file);

    EXPECT_EQ(
        refusal(dir_ / "sayings.dat"),
        (dir_ / "sayings.dat").string() + " is a strfile index; give the text file beside it");
}

TEST_F(FortuneFilesTest, DamagedIndexIsKnownByItsNameAndItsZeroBytes) {
    write("cut", "one\n%\ntwo\n");
    const auto damaged = write("cut.dat", std::string("\0\0\0\2\0\0\0\2", 8));
    EXPECT_EQ(refusal(damaged),
              damaged.string() + " is a strfile index; give the text file beside it");

    // Text is text, whatever it is called.
    write("notes", "Notes.\n");
    EXPECT_EQ(load(write("notes.dat", "A saying\tIts author\n")),
              (std::vector<SayingEntry>{{"A saying", "Its author"}}));
}

TEST_F(FortuneFilesTest, BrokenIndexIsNamedAndTheTextReadWithoutIt) {
    const auto file = write("plain", "Гладко было на бумаге.\n%\nДа забыли про овраги.\n");
    write("plain.dat", "not an index");

    EXPECT_EQ(load(file).size(), 2u);
    EXPECT_EQ(warnings_,
              std::vector<std::string>{(dir_ / "plain.dat").string() + ": not a strfile index; " +
                                       file.string() + " is read without it"});
}

TEST_F(FortuneFilesTest, DirectoryServesItsFortuneFilesAsFortuneDoes) {
    REQUIRE_STRFILE();
    index(write("b-indexed", "b\n"));
    write("a-plain", "a\n%\n");
    write("b-indexed.u8", "");  // fortune's mark that b-indexed is UTF-8
    fs::create_symlink("a-plain", dir_ / "a-plain.u8");
    write(".hidden", "hidden\n");
    write("rude-o", "offensive by name\n");
    index(write("rotated", "ebgngrq\n"), {"-x"});
    write("off/kept-apart", "in the offensive subdirectory\n");
    write("other/nested", "subdirectories are not read\n");

    EXPECT_EQ(load(dir_), (std::vector<SayingEntry>{{"a", ""}, {"b", ""}}));
    EXPECT_EQ(load(dir_, true), (std::vector<SayingEntry>{{"a", ""},
                                                          {"b", ""},
                                                          {"rotated", ""},
                                                          {"offensive by name", ""},
                                                          {"in the offensive subdirectory", ""}}));
    EXPECT_EQ(warnings_, std::vector<std::string>{});
}

TEST_F(FortuneFilesTest, FileThatCannotBeServedIsLeftOutOfItsDirectory) {
    write("good", "Served.\n");
    const auto empty = write("empty", "");
    const auto bad = write("unshowable", "\x01\n");

    EXPECT_EQ(load(dir_), (std::vector<SayingEntry>{{"Served.", ""}}));
    EXPECT_EQ(warnings_,
              (std::vector<std::string>{
                  empty.string() + ": holds no sayings; left out",
                  bad.string() + ": no entry can be shown (line 1: control character); left out"}));
}

// Files are read ahead on several threads, and one larger than all the
// others read ahead together is read alone; what is served and what is said
// still comes in the files' order, and a file left out leaves nothing.
TEST_F(FortuneFilesTest, ManyFilesAreServedAndToldInTheirOrder) {
    std::vector<SayingEntry> expected;
    std::vector<std::string> expectedWarnings;
    for (int i = 0; i < 60; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "more/file-%02d", i);
        if (i % 17 == 5) {
            const auto bad = write(name, "Shown.\n%\n\x01\n");
            expectedWarnings.push_back(bad.string() +
                                       ": 1 of 2 entries skipped (line 3: control character)");
            expected.push_back({"Shown.", ""});
            continue;
        }
        if (i % 17 == 6) {
            const auto bad = write(name, "\x01\n");
            expectedWarnings.push_back(
                bad.string() + ": no entry can be shown (line 1: control character); left out");
            continue;
        }
        const int entries = i == 30 ? 700'000 : 2;
        std::string text;
        for (int k = 0; k < entries; ++k) {
            const std::string saying = "Saying " + std::to_string(i) + "." + std::to_string(k);
            text += saying + "\n%\n";
            expected.push_back({saying, ""});
        }
        write(name, text);
    }
    ASSERT_GT(fs::file_size(dir_ / "more" / "file-30"), ReadAhead::kReadAheadBytes);
    const auto last = write("last", "The last.\n");
    expected.push_back({"The last.", ""});

    CollectionOptions options;
    options.warn = [this](const std::string& line) { warnings_.push_back(line); };
    const std::vector<fs::path> paths{dir_ / "more", last};
    EXPECT_EQ(loadCollections(paths, options), expected);
    EXPECT_EQ(warnings_, expectedWarnings);

    warnings_.clear();
    const SayingStore store = loadSayingStore(paths, options);
    ASSERT_EQ(store.size(), expected.size());
    for (std::size_t i = 0; i < store.size(); ++i) {
        ASSERT_EQ(store[i].saying, expected[i].saying) << i;
        ASSERT_EQ(store[i].author, expected[i].author) << i;
    }
    EXPECT_EQ(warnings_, expectedWarnings);
}

TEST_F(FortuneFilesTest, DirectoryWithNothingToServeIsRefused) {
    EXPECT_EQ(refusal(dir_), dir_.string() + ": holds no fortune file that can be served");

    write("only-o", "offensive\n");
    write("off/more", "offensive too\n");
    EXPECT_EQ(refusal(dir_), dir_.string() +
                                 ": holds only offensive fortune files; give --offensive to "
                                 "serve them");
    EXPECT_EQ(load(dir_, true).size(), 2u);
}

// A reload keeps the store it has only when nothing the last load read can
// have changed; each row changes one thing stat still sees, the content
// included when only its change time tells, and the reload must read again.
// What it builds then serves every file found unchanged, or read again to
// the same entries, from the part it had.
TEST_F(FortuneFilesTest, ReloadKeepsTheStoreOnlyWhenNoFileChanged) {
    struct Row {
        const char* name;
        std::function<void(const fs::path& folder)> change;
        std::size_t sayings;  // after the change
        std::string firstSaying;
        // For each file served after the change, in order, whether it is
        // served from the part the first load made of it: unchanged to stat,
        // or read again to the same entries.
        std::vector<bool> partKept;
    };
    const auto rewrite = [](const fs::path& file, const std::string& text) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    };
    const std::vector<Row> rows{
        {"same size, modification time put back",
         [&](const fs::path& folder) {
             const auto modified = fs::last_write_time(folder / "one");
             rewrite(folder / "one", "Third\n%\nFourth.\n%\n\x01\n");
             fs::last_write_time(folder / "one", modified);
         },
         3,
         "Third",
         {false, true}},
        {"index put beside a file",
         [&](const fs::path& folder) { rewrite(folder / "one.dat", "not an index"); },
         3,
         "First",
         {true, true}},
        {"file added",
         [&](const fs::path& folder) { rewrite(folder / "three", "More\n"); },
         4,
         "First",
         {true, false, true}},
        {"file removed",
         [&](const fs::path& folder) { fs::remove(folder / "two"); },
         2,
         "First",
         {true}},
        {"file replaced by one of the same bytes",
         [&](const fs::path& folder) {
             fs::copy_file(folder / "two", folder / "two.new");
             fs::last_write_time(folder / "two.new", fs::last_write_time(folder / "two"));
             fs::rename(folder / "two.new", folder / "two");
         },
         3,
         "First",
         {true, true}},
        {"file rewritten with one entry changed",
         [&](const fs::path& folder) { rewrite(folder / "two", "Other.\n"); },
         3,
         "First",
         {true, false}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path folder = dir_ / "reloads";
        fs::remove_all(folder);
        write("reloads/one", "First\n%\nSecond.\n%\n\x01\n");
        write("reloads/two", "Other\n");
        warnings_.clear();
        CollectionOptions options;
        options.warn = [this](const std::string& line) { warnings_.push_back(line); };
        // Files as old as the load trust their times: the clock's tick is
        // what the default margin is for, and no test waits it out.
        SayingStoreSource source({folder}, options, std::chrono::seconds(0));
        const auto first = source.load();
        const auto said = warnings_;
        ASSERT_EQ(said.size(), 1u);
        EXPECT_EQ(source.load(), first);
        EXPECT_TRUE(source.keptLast());
        EXPECT_EQ(warnings_, std::vector<std::string>({said[0], said[0]}));

        row.change(folder);
        const auto again = source.load();
        EXPECT_FALSE(source.keptLast());
        EXPECT_NE(again, first);
        EXPECT_EQ(again->size(), row.sayings);
        EXPECT_EQ((*again)[0].saying, row.firstSaying);
        std::vector<bool> partKept;
        for (std::size_t i = 0; i < again->parts(); ++i) {
            bool kept = false;
            for (std::size_t k = 0; k < first->parts(); ++k) {
                kept = kept || again->part(i) == first->part(k);
            }
            partKept.push_back(kept);
        }
        EXPECT_EQ(partKept, row.partKept);
        // The warning of the file left as it was is said again, whether its
        // part was kept or made again.
        EXPECT_EQ(warnings_.back(), said[0]);
    }

    // A file stat finds unchanged is not read at all: its earlier reading
    // stands even where the file can no longer be read; one that may have
    // changed is read, and when its bytes are the earlier ones, not parsed:
    // the earlier reading comes back whole (here with a note it never said).
    {
        MappedText buffer;
        const fs::path file = write("standing", "Standing.\n");
        const FileEntries earlier = readFileEntries(file, buffer);
        ASSERT_FALSE(earlier.error);
        FileEntries marked = earlier;
        marked.notes.push_back("marked");
        EXPECT_EQ(readFileEntries(file, buffer, {&marked, false}).notes, marked.notes);
        write("standing", "Standing!\n");
        const FileEntries changed = readFileEntries(file, buffer, {&marked, false});
        EXPECT_TRUE(changed.notes.empty());
        EXPECT_NE(changed.part, earlier.part);
        fs::remove(file);
        const FileEntries kept = readFileEntries(file, buffer, {&earlier, true});
        EXPECT_FALSE(kept.error);
        EXPECT_EQ(kept.part, earlier.part);
        EXPECT_TRUE(readFileEntries(file, buffer, {&earlier, false}).error);
    }

    // With the margin every server has, files written just now are read again.
    write("fresh/one", "Fresh\n");
    SayingStoreSource source({dir_ / "fresh"}, {});
    const auto first = source.load();
    EXPECT_NE(source.load(), first);
    EXPECT_FALSE(source.keptLast());
}

}  // namespace
}  // namespace zorivel::sayings::collections

// Every fortune file Debian's packages install: the server starts with each,
// and every entry it serves shows in the box exactly as it was read. Runs
// when the files are installed (scripts/packages.sh lists the packages).
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "retrieval/plain_text_box.h"
#include "retrieval/press.h"
#include "server/collections/sayings_collection.h"
#include "server/pages/saying_page.h"
#include "tests/support/child_process.h"

namespace zorivel::sayings {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const fs::path kFortuneDirectory = "/usr/share/games/fortunes";
constexpr const char* kPackages =
    "fortune-mod, fortunes, fortunes-min, fortunes-ru and the other fortunes-* packages";

// The fortune files under the directory, each once: every file that is not a
// strfile index, less the empty ones (fortune's NAME.u8 marks) and the links
// to a file already taken.
std::vector<fs::path> installedFortuneFiles() {
    std::vector<fs::path> files;
    std::set<fs::path> seen;
    std::error_code error;
    for (fs::recursive_directory_iterator it(kFortuneDirectory, error), end; !error && it != end;
         it.increment(error)) {
        const fs::path& path = it->path();
        if (path.extension() == ".dat" || !fs::is_regular_file(path, error) ||
            fs::file_size(path, error) == 0) {
            continue;
        }
        if (seen.insert(fs::canonical(path, error)).second) {
            files.push_back(path);
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

class DebianFortunesTest : public ::testing::Test {
protected:
    void SetUp() override {
        files_ = installedFortuneFiles();
        if (files_.empty()) {
            GTEST_SKIP() << "no fortune files in " << kFortuneDirectory << "; install "
                         << kPackages;
        }
    }

    std::vector<fs::path> files_;
};

TEST_F(DebianFortunesTest, NoneIsRefused) {
    std::size_t sayings = 0;
    for (const fs::path& file : files_) {
        try {
            sayings +=
                collections::loadCollections(std::vector<std::filesystem::path>{file}).size();
        } catch (const collections::SayingsSourceError& error) {
            ADD_FAILURE() << error.what();
        }
    }
    std::cout << files_.size() << " files, " << sayings << " sayings\n";
}

TEST_F(DebianFortunesTest, ServerStartsWithAllOfThemAndWithTheirDirectory) {
    std::vector<std::string> argv{ZORIVEL_SAYINGS_BINARY, "--port",    "0",
                                  "--offensive",          "--sayings", kFortuneDirectory.string()};
    for (const fs::path& file : files_) {
        argv.push_back("--sayings");
        argv.push_back(file.string());
    }
    zorivel::testing::ChildProcess server(argv);

    const std::optional<std::string> line = server.readLine(120s);
    ASSERT_TRUE(line) << server.readErrors();
    EXPECT_TRUE(
        std::regex_match(*line, std::regex("listening on http://127\\.0\\.0\\.1:[0-9]+/saying/")))
        << *line;
    server.sendSignal(SIGTERM);
    EXPECT_EQ(server.waitForExit(20s), 0);
}

// The page the server renders for an entry, cut and decoded by the program's
// press, shows the entry's text exactly: the saying on one line, the author
// on the next.
TEST_F(DebianFortunesTest, EveryEntryShowsInTheBoxAsItWasRead) {
    constexpr std::size_t kNamed = 5;
    std::size_t entries = 0;
    std::size_t differing = 0;
    for (const fs::path& file : files_) {
        std::vector<collections::SayingEntry> collection;
        try {
            collection = collections::loadCollections(std::vector<std::filesystem::path>{file});
        } catch (const collections::SayingsSourceError&) {
            continue;  // NoneIsRefused names it
        }
        for (const collections::SayingEntry& entry : collection) {
            ++entries;
            PlainTextBox box;
            std::string page;
            pages::renderSayingPage(entry.saying, entry.author, true, page);
            showSaying(box, page);
            const std::string expected = entry.saying + "\n" + entry.author + "\n";
            if (box.utf8Text() != expected && ++differing <= kNamed) {
                ADD_FAILURE() << file.string() << ": shown\n  " << box.utf8Text() << "for\n  "
                              << expected;
            }
        }
    }
    EXPECT_EQ(differing, 0u) << "of " << entries << " entries";
}

}  // namespace
}  // namespace zorivel::sayings

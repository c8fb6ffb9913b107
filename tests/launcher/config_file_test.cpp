/*
 * Checks how the program finds and reads its settings on three levels: the parsing of one text,
 * the list of paths worked out from the environment, and the search through files on disk. The
 * first two are tables of rows run through one test body each. The last builds a directory tree
 * for each test, adds files step by step and asks after each step which address wins or which
 * error comes out. The environment is handed over as a lookup function, so the tester's own
 * variables play no part.
 */
#include "launcher/config_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <string>

namespace zorivel::app {
namespace {

namespace fs = std::filesystem;

struct ConfigCase {
    const char* name;
    std::string text;
    std::string url;    // as written back; empty: none set
    std::string error;  // the message, after "FILE:"; empty: none
    // googletest finds this by argument-dependent lookup; without it a failing row would be shown
    // as raw bytes.
    friend void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.name; }
};

class ConfigTextTest : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(ConfigTextTest, ReadsTheAddressOrNamesTheBadLine) {
    const ConfigCase& c = GetParam();
    try {
        const auto url = readConfig("zorivel.conf", c.text);
        // Reached when nothing was thrown, so a row that expects an error fails here and a missing
        // exception cannot pass unnoticed.
        EXPECT_EQ(c.error, "") << "no error for a bad file";
        EXPECT_EQ(url ? http::formatUrl(*url) : "", c.url);
    } catch (const ConfigError& e) {
        // The right side is a std::string, so the texts are compared and not two pointers.
        EXPECT_EQ(e.what(), "zorivel.conf:" + c.error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ConfigTextTest,
    ::testing::Values(
        ConfigCase{"Empty", "", "", ""},
        ConfigCase{"OnlyComments", "# the sayings\n\n   # more\n", "", ""},
        ConfigCase{"Address", "url=http://sayings.example:8080/saying/\n",
                   "http://sayings.example:8080/saying/", ""},
        ConfigCase{"SpacesAndCrLf", "  url =  http://[::1]:9/s/ \r\n", "http://[::1]:9/s/", ""},
        ConfigCase{"NoFinalLineBreak", "# a\nurl=http://a/", "http://a/", ""},
        ConfigCase{"BadAddress", "# a\n\nurl=ftp://a/\n", "",
                   "3: url: not an http[s]://host[:port]/path address: \"ftp://a/\" (the scheme "
                   "must be http or https)"},
        ConfigCase{"EmptyAddress", "url=\n", "",
                   "1: url: not an http[s]://host[:port]/path address: \"\" (the scheme must be "
                   "http or https)"},
        ConfigCase{"UnknownSetting", "uri=http://a/\n", "",
                   "1: unknown setting 'uri' (known: url)"},
        ConfigCase{"NotASetting", "url http://a/\n", "",
                   "1: not a setting of the form name=value: 'url http://a/'"},
        ConfigCase{"SetTwice", "url=http://a/\nurl=http://b/\n", "",
                   "2: url set again (first on line 1)"}),
    [](const auto& row) { return row.param.name; });

// A name absent from the map is an unset variable, one mapped to "" is set but empty. The files
// are expected in order of importance, the user's before the system's.
struct PlacesCase {
    const char* name;
    std::map<std::string, std::string> environment;
    std::vector<std::string> files;
    friend void PrintTo(const PlacesCase& c, std::ostream* os) { *os << c.name; }
};

class ConfigPlacesTest : public ::testing::TestWithParam<PlacesCase> {};

TEST_P(ConfigPlacesTest, FollowTheXdgBaseDirectories) {
    const PlacesCase& c = GetParam();
    // Answers as getenv does, with null for an unset name. The pointers lead into the row itself,
    // which outlives the call.
    const auto environment = [&](const char* name) -> const char* {
        const auto found = c.environment.find(name);
        return found == c.environment.end() ? nullptr : found->second.c_str();
    };
    EXPECT_EQ(configFiles(environment), c.files);
}

// Relative and empty entries drop out: "::x:/a:" splits into "", "", "x", "/a" and "", which
// leaves /a alone. With neither HOME nor XDG_CONFIG_HOME there is no user's file to list.
INSTANTIATE_TEST_SUITE_P(
    Environments, ConfigPlacesTest,
    ::testing::Values(
        PlacesCase{"Defaults",
                   {{"HOME", "/home/u"}},
                   {"/home/u/.config/zorivel/zorivel.conf", "/etc/xdg/zorivel/zorivel.conf"}},
        PlacesCase{
            "BothSet",
            {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/c"}, {"XDG_CONFIG_DIRS", "/a:/b"}},
            {"/c/zorivel/zorivel.conf", "/a/zorivel/zorivel.conf", "/b/zorivel/zorivel.conf"}},
        PlacesCase{
            "RelativeAndEmptyIgnored",
            {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "rel"}, {"XDG_CONFIG_DIRS", "::x:/a:"}},
            {"/home/u/.config/zorivel/zorivel.conf", "/a/zorivel/zorivel.conf"}},
        PlacesCase{"EmptyDirsMeanTheDefault",
                   {{"XDG_CONFIG_HOME", "/c"}, {"XDG_CONFIG_DIRS", ""}},
                   {"/c/zorivel/zorivel.conf", "/etc/xdg/zorivel/zorivel.conf"}},
        PlacesCase{"NoHome", {}, {"/etc/xdg/zorivel/zorivel.conf"}}),
    [](const auto& row) { return row.param.name; });

// Real files in a temporary tree standing for the user's and the system's
// configuration directories.
class ConfigFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running at the same time apart; what an earlier
        // process with the same id left behind is removed next.
        root_ = fs::temp_directory_path() / ("zorivel-config-" + std::to_string(getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override {
        fs::permissions(root_, fs::perms::owner_all);
        fs::remove_all(root_);
    }

    // Returns the path as the messages spell it. The stream is a temporary, closed at the end of
    // its statement, so the text is on disk before anything reads it; an existing file is
    // replaced.
    std::string write(const std::string& dir, const std::string& text) {
        const fs::path file = root_ / dir / "zorivel" / "zorivel.conf";
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
        return file;
    }
    // Searches "home", then "first", then "second". The lookup hands out pointers into the two
    // local strings, so they have to live until the call returns.
    std::optional<http::Url> configured() {
        const std::string home = (root_ / "home").string();
        const std::string dirs = (root_ / "first").string() + ":" + (root_ / "second").string();
        return configuredSayingsUrl([&](const char* name) -> const char* {
            if (std::string(name) == "XDG_CONFIG_HOME")
                return home.c_str();
            if (std::string(name) == "XDG_CONFIG_DIRS")
                return dirs.c_str();
            return nullptr;
        });
    }
    static std::string text(const std::optional<http::Url>& url) {
        return url ? http::formatUrl(*url) : "";
    }

    fs::path root_;
};

TEST_F(ConfigFilesTest, TheMostImportantFileThatSetsTheAddressWins) {
    EXPECT_EQ(text(configured()), "");
    write("second", "url=http://second/\n");
    EXPECT_EQ(text(configured()), "http://second/");
    // A file that exists but sets no address must not end the search: the answer still comes from
    // "second".
    write("first", "# nothing set here\n");
    EXPECT_EQ(text(configured()), "http://second/");
    write("home", "url=http://home/\n");
    EXPECT_EQ(text(configured()), "http://home/");
}

TEST_F(ConfigFilesTest, FilesThatCannotBeUsedAreErrorsNamingThem) {
    // This good address stays in place throughout, so passing over an unusable "first" would give
    // a result instead of the expected error.
    write("second", "url=http://second/\n");
    const std::string bad = write("first", "url=http://[::1/\n");
    try {
        configured();
        FAIL() << "a bad address was taken";
    } catch (const ConfigError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with(bad + ":1: url: ")) << e.what();
    }

    fs::remove(bad);
    fs::create_directory(bad);
    try {
        configured();
        FAIL() << "a directory was taken for a file";
    } catch (const ConfigError& e) {
        EXPECT_EQ(e.what(), "cannot read " + bad + ": Is a directory");
    }

    fs::remove(bad);
    // One long comment of 66560 bytes: as text it would be valid, so the error has to come from
    // its size.
    std::ofstream(bad) << std::string(65 * 1024, '#');
    EXPECT_THROW(configured(), ConfigError);

    if (geteuid() != 0) {  // root reads every file
        fs::remove(bad);
        write("first", "url=http://first/\n");
        fs::permissions(bad, fs::perms::none);
        EXPECT_THROW(configured(), ConfigError);
    }
}

TEST_F(ConfigFilesTest, AFifoDoesNotHoldTheProgramUp) {
    const fs::path fifo = root_ / "home" / "zorivel" / "zorivel.conf";
    fs::create_directories(fifo.parent_path());
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here. The
    // search has to pass over it and go on to "second".
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    write("second", "url=http://second/\n");
    EXPECT_EQ(text(configured()), "http://second/");
}

}  // namespace
}  // namespace zorivel::app

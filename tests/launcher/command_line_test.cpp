/*
 * Gives parseCommandLine lists of words and checks the action, address, count, verbosity and Qt
 * options it reads from them, or that it reports a usage error. The table covers which lines are
 * accepted and which refused; the plain tests after it pin the exact error messages, the help and
 * version texts, and choosesPlatformOrDisplay. Several expectations come from macros set by the
 * build, so they follow its configuration.
 */
#include "launcher/command_line.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "launcher/qt_options.h"

namespace zorivel::app {
namespace {

using Action = CommandLine::Action;
using Words = std::vector<std::string>;

// One command line and what must be read from it. The members with defaults describe a line that
// leaves those options out, so a row can stop after the last value that matters to it.
struct LineCase {
    const char* name;
    Words words;  // after the program's name
    Action action;
    std::string url = {};  // as written back; empty: none given
    int count = 1;
    bool verbose = false;
    Words qt = {};
    friend void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }
};

class CommandLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLineTest, ReadsTheWordsInTheGnuManner) {
    const LineCase& c = GetParam();
    // The parser expects the program's name first, as in argv, and the rows leave it out.
    Words arguments{"zorivel"};
    arguments.insert(arguments.end(), c.words.begin(), c.words.end());

    const CommandLine read = parseCommandLine(arguments);

    ASSERT_EQ(read.action, c.action) << read.error;
    // A refused line is checked only for having some message; the other fields are not looked at.
    // The exact wording is pinned in UsageErrorsSayWhatIsWrong.
    if (c.action == Action::UsageError) {
        EXPECT_FALSE(read.error.empty());
        return;
    }
    // The address is optional: without --url it stays unset, and the comparison sees an empty
    // string.
    EXPECT_EQ(read.url ? http::formatUrl(*read.url) : "", c.url);
    EXPECT_EQ(read.count, c.count);
    EXPECT_EQ(read.verbose, c.verbose);
    // Order and spelling both count: "--platform" must not come back as "-platform", nor
    // "-style=Fusion" as two words.
    EXPECT_EQ(read.qtOptions, c.qt);
}

// Serves both as input and as expected output, which works because formatUrl gives it back
// unchanged: port 9000 is not the default for http, and the path is written out.
const std::string kOther = "http://127.0.0.1:9000/saying/";

// A long option may be cut short while it stays unambiguous: "--pr" is enough for --print, but
// "--ver" fits both --verbose and --version and is refused. The short "-v" means the version, not
// verbose. An option that needs a value takes the next word whatever it looks like, so in
// UrlValueLooksLikeQt "-style" is read as an address and fails as one. After "--" the words are
// plain arguments, and a plain argument is an error unless help is asked for. A count needs
// --print and must be a whole number from 1 up.
INSTANTIATE_TEST_SUITE_P(
    Words, CommandLineTest,
    ::testing::Values(
        LineCase{"Nothing", {}, Action::ShowWindow},
        LineCase{"WindowElsewhere", {"--url", kOther}, Action::ShowWindow, kOther},
        LineCase{"Verbose", {"--verbose"}, Action::ShowWindow, "", 1, true},
        LineCase{"PrintOnce", {"--print"}, Action::Print},
        LineCase{
            "PrintThree", {"--print", "--count", "3", "--url=" + kOther}, Action::Print, kOther, 3},
        LineCase{"OptionsInAnyOrder",
                 {"--count=2", "--url", kOther, "--print"},
                 Action::Print,
                 kOther,
                 2},
        LineCase{"Abbreviated", {"--pr", "--co", "2", "--u", kOther}, Action::Print, kOther, 2},
        LineCase{
            "LastUrlCounts", {"--url", "http://a/", "--url", kOther}, Action::ShowWindow, kOther},
        LineCase{"Help", {"--help"}, Action::ShowHelp},
        LineCase{"ShortHelpBeatsTheRest", {"-h", "--print"}, Action::ShowHelp},
        LineCase{"HelpBeatsAStrayWord", {"stray", "--help"}, Action::ShowHelp},
        LineCase{"Version", {"--version"}, Action::ShowVersion},
        LineCase{"ShortVersion", {"-v"}, Action::ShowVersion},

        // Qt's options go to the window as they were given, values and all.
        LineCase{"QtPlatform",
                 {"-platform", "offscreen"},
                 Action::ShowWindow,
                 "",
                 1,
                 false,
                 {"-platform", "offscreen"}},
        LineCase{"QtOptionsAmongOurs",
                 {"-style", "Fusion", "--verbose", "-qwindowgeometry", "300x200+10+10", "-reverse",
                  "--url", kOther, "-display", ":1"},
                 Action::ShowWindow,
                 kOther,
                 1,
                 true,
                 {"-style", "Fusion", "-qwindowgeometry", "300x200+10+10", "-reverse", "-display",
                  ":1"}},
        LineCase{"QtTwoDashesAndJoined",
                 {"--platform", "offscreen", "-style=Fusion", "--stylesheet=a.qss"},
                 Action::ShowWindow,
                 "",
                 1,
                 false,
                 {"--platform", "offscreen", "-style=Fusion", "--stylesheet=a.qss"}},
        LineCase{"QtOptionsWithPrintAreKept",
                 {"--print", "-platform", "xcb"},
                 Action::Print,
                 "",
                 1,
                 false,
                 {"-platform", "xcb"}},
        // The value of our own option is never taken for Qt's.
        LineCase{"UrlValueLooksLikeQt", {"--url", "-style"}, Action::UsageError},
        LineCase{
            "AfterDoubleDashNothingIsQt", {"--", "-platform", "offscreen"}, Action::UsageError},
        LineCase{"QtOptionWithoutItsValue", {"-platform"}, Action::UsageError},
        LineCase{"QtNameNotJoinable", {"-platform=offscreen"}, Action::UsageError},

        LineCase{"IPv6Literal",
                 {"--print", "--url", "http://[::1]:8080/saying/"},
                 Action::Print,
                 "http://[::1]:8080/saying/"},
        LineCase{"FragmentDropped",
                 {"--url", "http://localhost/saying/#top"},
                 Action::ShowWindow,
                 "http://localhost/saying/"},
        LineCase{"NoPathMeansRoot",
                 {"--url", "http://example.org"},
                 Action::ShowWindow,
                 "http://example.org/"},
        LineCase{"Https",
                 {"--print", "--url", "https://example.org/saying/"},
                 Action::Print,
                 "https://example.org/saying/"},
        LineCase{"HttpsOwnPortLeftOut",
                 {"--url", "https://example.org:443/saying/"},
                 Action::ShowWindow,
                 "https://example.org/saying/"},
        LineCase{"PortAtTheTop",
                 {"--url", "http://127.0.0.1:65535/a/b?c=d"},
                 Action::ShowWindow,
                 "http://127.0.0.1:65535/a/b?c=d"},

        LineCase{"UnknownOption", {"--bogus"}, Action::UsageError},
        LineCase{"UnknownShortOption", {"-x"}, Action::UsageError},
        LineCase{"AmbiguousAbbreviation", {"--ver"}, Action::UsageError},
        LineCase{"FlagWithAValue", {"--print=yes"}, Action::UsageError},
        LineCase{"StrayWord", {"--print", "extra"}, Action::UsageError},
        LineCase{"UrlWithoutValue", {"--url"}, Action::UsageError},
        LineCase{"CountWithoutPrint", {"--count", "2"}, Action::UsageError},
        LineCase{"CountZero", {"--print", "--count", "0"}, Action::UsageError},
        LineCase{"CountNegative", {"--print", "--count", "-1"}, Action::UsageError},
        LineCase{"CountNotANumber", {"--print", "--count", "two"}, Action::UsageError},
        LineCase{"CountWithTail", {"--print", "--count", "2x"}, Action::UsageError},
        LineCase{"CountTooLarge", {"--print", "--count", "99999999999999"}, Action::UsageError},
        LineCase{"Ftp", {"--url", "ftp://example.org/"}, Action::UsageError},
        LineCase{"NoHost", {"--url", "http:///saying/"}, Action::UsageError},
        LineCase{"PortZero", {"--url", "http://example.org:0/"}, Action::UsageError},
        LineCase{"PortTooLarge", {"--url", "http://example.org:65536/"}, Action::UsageError},
        LineCase{"PortWithLetters", {"--url", "http://example.org:80x/"}, Action::UsageError},
        LineCase{"UserName", {"--url", "http://user@example.org/"}, Action::UsageError},
        LineCase{"SpaceInPath", {"--url", "http://example.org/a b"}, Action::UsageError},
        LineCase{"NoScheme", {"--url", "example.org/saying/"}, Action::UsageError},
        LineCase{"IPv6NotClosed", {"--url", "http://[::1/saying/"}, Action::UsageError}),
    [](const auto& row) { return row.param.name; });

TEST(CommandLine, UsageErrorsSayWhatIsWrong) {
    // Long options share one message for unknown and ambiguous names; a short one, as in "-x"
    // below, is simply unknown.
    EXPECT_EQ(parseCommandLine({"zorivel", "--bogus"}).error,
              "unknown or ambiguous option '--bogus'");
    EXPECT_EQ(parseCommandLine({"zorivel", "--url"}).error, "option '--url' needs a value");
    // The message names the option without the "=1" that was joined to it.
    EXPECT_EQ(parseCommandLine({"zorivel", "--print=1"}).error, "option '--print' takes no value");
    EXPECT_EQ(parseCommandLine({"zorivel", "-x"}).error, "unknown option '-x'");
    EXPECT_EQ(parseCommandLine({"zorivel", "word"}).error, "unexpected argument 'word'");
    EXPECT_EQ(parseCommandLine({"zorivel", "-platform"}).error,
              "option '-platform' of Qt needs a value");
    // The reader puts the option's name in front of the message from parseUrl, which quotes the
    // address and ends with the reason.
    EXPECT_EQ(parseCommandLine({"zorivel", "--url", "ftp://x/"}).error,
              "--url: not an http[s]://host[:port]/path address: \"ftp://x/\" (the scheme must be "
              "http or https)");
}

TEST(CommandLine, BuiltInAddressIsTheBuildsAndHelpShowsIt) {
    const std::string builtIn = http::formatUrl(builtInSayingsUrl());
    // Holds only if the build gives the address in formatUrl's own form; a port 80 written out
    // after http, or a missing path, would fail here.
    EXPECT_EQ(builtIn, ZORIVEL_SAYINGS_URL);
    const std::string help = helpText();
    EXPECT_TRUE(help.starts_with("Usage: zorivel [OPTION]..."));
    // Searches for the address as written back, so the help must show it in that same form.
    EXPECT_NE(help.find(builtIn), std::string::npos);
    // The last line: the project for a source build, the package's
    // maintainer for a package.
    const std::string lastLine = help.substr(help.rfind('\n', help.size() - 2) + 1);
    // The search for the last line starts one character before the final line break; otherwise it
    // would find that break and leave an empty line. ZORIVEL_PACKAGED is tested in an ordinary
    // expression, so both texts are compiled in either kind of build, and ZORIVEL_BUG_REPORTS must
    // be a string literal to join its neighbours.
    EXPECT_EQ(lastLine, ZORIVEL_PACKAGED ? std::string("Report bugs to the maintainer of your "
                                                       "zorivel package (see dpkg -s zorivel).\n")
                                         : "Report bugs to: " ZORIVEL_BUG_REPORTS "\n");
    EXPECT_NE(help.find("zorivel.conf"), std::string::npos);
    // The line break after the number makes sure that nothing follows the version on the first
    // line.
    EXPECT_TRUE(versionText().starts_with("zorivel " ZORIVEL_VERSION "\n"));
}

// Takes the list of Qt options kept by the command line, so it must know an option with one dash
// or two and find it behind others. Options such as -style and -reverse do not count, and an empty
// list chooses nothing.
TEST(QtOptions, PlatformOrDisplayChosenByHand) {
    EXPECT_TRUE(choosesPlatformOrDisplay({"-platform", "offscreen"}));
    EXPECT_TRUE(choosesPlatformOrDisplay({"-style", "Fusion", "--display", ":3"}));
    EXPECT_FALSE(choosesPlatformOrDisplay({"-style", "Fusion", "-reverse"}));
    EXPECT_FALSE(choosesPlatformOrDisplay({}));
}

}  // namespace
}  // namespace zorivel::app

/*
 * Tests how command-line arguments become SayingsOptions, and which ones are refused with
 * UsageError. One test fixes the defaults and then reads options written both as two arguments and
 * as one with an equals sign. The table after it holds one mistake per row. No server is started,
 * so values are checked only as the parser sees them.
 */
#include "server/sayings_options.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace zorivel::sayings {
namespace {

// Lets a test write its arguments as a braced list. The views point at string literals, which
// outlive the call.
SayingsOptions parse(std::vector<std::string_view> args) {
    return parseSayingsOptions(args);
}

TEST(SayingsOptions, DefaultsAndBothValueForms) {
    const SayingsOptions defaults = parse({});
    EXPECT_EQ(defaults.host, "127.0.0.1");
    EXPECT_EQ(defaults.port, 8080);
    EXPECT_TRUE(defaults.sayingsFiles.empty());
    EXPECT_TRUE(defaults.deckKeyFile.empty());
    EXPECT_FALSE(defaults.help);
    EXPECT_FALSE(defaults.offensive);

    // A repeated --sayings adds a file instead of replacing the earlier one, and the order given
    // is kept. Port 0 is a valid value, distinct from the default of 8080.
    const SayingsOptions given = parse({"--host", "::1", "--port=0", "--sayings", "my.tsv",
                                        "--sayings=/usr/share/games/fortunes/ru", "--deck-key-file",
                                        "/etc/zorivel/deck.key"});
    EXPECT_EQ(given.host, "::1");
    EXPECT_EQ(given.port, 0);
    const std::vector<std::filesystem::path> files{"my.tsv", "/usr/share/games/fortunes/ru"};
    EXPECT_EQ(given.sayingsFiles, files);
    EXPECT_EQ(given.deckKeyFile, "/etc/zorivel/deck.key");
    EXPECT_TRUE(parse({"--help"}).help);
    EXPECT_TRUE(parse({"--offensive"}).offensive);
    EXPECT_TRUE(parse({"--version"}).version);

    // The numbers all differ, so a value stored in the wrong field would show.
    const SayingsOptions limits =
        parse({"--access-log", "/var/log/sayings.log", "--max-connections=10", "--max-per-address",
               "2", "--head-timeout", "3", "--idle-timeout=7", "--threads", "4"});
    EXPECT_EQ(limits.accessLog, "/var/log/sayings.log");
    EXPECT_EQ(limits.maxConnections, 10u);
    EXPECT_EQ(limits.maxPerAddress, 2u);
    EXPECT_EQ(limits.headTimeoutSeconds, 3);
    EXPECT_EQ(limits.idleTimeoutSeconds, 7);
    EXPECT_EQ(limits.threads, 4u);
}

struct BadArgsCase {
    const char* name;
    std::vector<std::string_view> args;
    friend void PrintTo(const BadArgsCase& c, std::ostream* os) { *os << c.name; }
};

class BadArgsTest : public ::testing::TestWithParam<BadArgsCase> {};

// Only the exception's type is checked here, not its message.
TEST_P(BadArgsTest, IsAUsageError) {
    EXPECT_THROW(parse(GetParam().args), UsageError);
}

// 65536 is one past the largest port, while "80a" and "5s" start with a valid number, so the whole
// value has to be read and not just its leading digits. Options that are plain switches refuse a
// value, and a count of 0 connections is refused although port 0 is not. A certificate and its key
// must come together; EmptyCertificate names both options, so an empty value must not count as
// given.
INSTANTIATE_TEST_SUITE_P(Kinds, BadArgsTest,
                         ::testing::Values(BadArgsCase{"Unknown", {"--verbose"}},
                                           BadArgsCase{"Positional", {"sayings.tsv"}},
                                           BadArgsCase{"MissingValue", {"--port"}},
                                           BadArgsCase{"PortTooLarge", {"--port", "65536"}},
                                           BadArgsCase{"PortNegative", {"--port", "-1"}},
                                           BadArgsCase{"PortNotANumber", {"--port", "80a"}},
                                           BadArgsCase{"EmptyHost", {"--host="}},
                                           BadArgsCase{"EmptyDeckKeyFile", {"--deck-key-file="}},
                                           BadArgsCase{"DeckKeyFileMissing", {"--deck-key-file"}},
                                           BadArgsCase{"HelpWithValue", {"--help=yes"}},
                                           BadArgsCase{"OffensiveWithValue", {"--offensive=1"}},

                                           BadArgsCase{"NoConnections", {"--max-connections", "0"}},
                                           BadArgsCase{"HeadTimeoutNotANumber",
                                                       {"--head-timeout", "5s"}},
                                           BadArgsCase{"EmptyAccessLog", {"--access-log="}},
                                           BadArgsCase{"CertificateWithoutKey",
                                                       {"--tls-cert", "c.pem"}},
                                           BadArgsCase{"KeyWithoutCertificate",
                                                       {"--tls-key=k.pem"}},
                                           BadArgsCase{"EmptyCertificate",
                                                       {"--tls-cert=", "--tls-key", "k.pem"}},
                                           BadArgsCase{"VersionWithValue", {"--version=1"}}),
                         [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace zorivel::sayings

// The hostile servers against the real program in its terminal mode
// (zorivel --print --count 2): the first press ends as the row says, the
// second shows the second saying, and the process stays within its memory
// bound. Only the rows that end soon with the program's own limits are
// played: the command line offers no shorter ones.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/support/child_process.h"
#include "tests/robustness/hostile_rows.h"
#include "tests/robustness/hostile_server.h"
#include "tests/support/saying_page.h"

namespace zorivel::testing {
namespace {

using namespace std::chrono_literals;

// What a small Qt program weighs before any answer arrives, generously.
constexpr std::size_t kProgramBase = 128 * kMiB;

class TerminalModeAgainstHostileServers : public ::testing::TestWithParam<Hostile> {};

TEST_P(TerminalModeAgainstHostileServers, ClearFailureMemoryBoundedAndTheNextPressWorks) {
    const Hostile& row = GetParam();
    if (row.notInTerminalMode)
        GTEST_SKIP() << row.notInTerminalMode;
    HostileServer server({row.behaviour, answerWithSecondSaying});

    ChildProcess zorivel({ZORIVEL_PROGRAM, "--print", "--count", "2", "--url", server.url()});
    ASSERT_TRUE(zorivel.waitForEnd(60s)) << "still running";
    ASSERT_TRUE(zorivel.exitedNormally()) << "signal " << zorivel.signal() << "\n" << zorivel.err();

    const std::string second = shownSaying(kSecondSaying, kSecondAuthor);
    if (row.error.empty()) {
        EXPECT_EQ(zorivel.exitCode(), 0) << zorivel.err();
        EXPECT_EQ(zorivel.out(), shownSaying(kFirstSaying, kFirstAuthor) + second);
        EXPECT_EQ(zorivel.err(), "");
    } else {
        EXPECT_EQ(zorivel.exitCode(), 1);
        EXPECT_NE(zorivel.err().find(row.error), std::string::npos) << zorivel.err();
        EXPECT_EQ(zorivel.out(), second);
    }
    EXPECT_EQ(server.connectionCount(), row.connections);
    EXPECT_LT(zorivel.peakRssBytes(), kProgramBase + row.peakGrowth);
}

INSTANTIATE_TEST_SUITE_P(Servers, TerminalModeAgainstHostileServers,
                         ::testing::ValuesIn(hostileRows()),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace zorivel::testing

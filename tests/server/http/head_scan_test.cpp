// Where a request head ends, and the bytes refused before any parser reads
// them.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "server/http/head_scan.h"

namespace zorivel::sayings::http {
namespace {

using Outcome = HeadScan::Outcome;

// The size is compared for every outcome, so a row that leaves it out expects scanHead to report
// 0.
struct ScanCase {
    const char* name;
    std::string bytes;
    Outcome outcome;
    std::size_t size = 0;
    friend void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }
};

class HeadScanTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(HeadScanTest, FindsTheEndOrTheFault) {
    const ScanCase& c = GetParam();
    const HeadScan scan = scanHead(c.bytes, 64);
    EXPECT_EQ(scan.outcome, c.outcome);
    EXPECT_EQ(scan.size, c.size);
}

const std::string kLine = "GET / HTTP/1.1\r\n";  // 16 bytes

// The size counts the closing empty line but nothing after it: Whole is 16 + 9 + 2 = 27, without
// the "GET" that follows. At the limit, 16 + 3 + 41 + 4 = 64. A CR as the last byte is Incomplete
// because an LF may still come, while a CR followed by another byte is Malformed at once, without
// waiting for the head to end. The strings with a NUL are given their lengths, since a plain
// literal would be cut at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Heads, HeadScanTest,
    ::testing::Values(
        ScanCase{"Whole", kLine + "Host: a\r\n\r\nGET", Outcome::Complete, 27},
        ScanCase{"NoFieldsAtAll", kLine + "\r\n", Outcome::Complete, 18},
        ScanCase{"HalfOfTheLastLineEnd", kLine + "Host: a\r\n\r", Outcome::Incomplete},
        ScanCase{"CrAtTheEndMayYetMeetItsLf", kLine + "Host: a\r", Outcome::Incomplete},
        ScanCase{"BareCrInAValue", kLine + "X: a\rb\r\n\r\n", Outcome::Malformed},
        ScanCase{"BareCrSeenBeforeTheEnd", kLine + "X: a\rb", Outcome::Malformed},
        ScanCase{"BareLf", kLine + "Host: a\n\r\n", Outcome::Malformed},
        ScanCase{"NulInAValue", kLine + std::string("X: a\0b\r\n\r\n", 10), Outcome::Malformed},
        ScanCase{"NulNotYetEnded", kLine + std::string("X: a\0", 5), Outcome::Malformed},
        ScanCase{"FoldWithSpace", kLine + "X: a\r\n b\r\n\r\n", Outcome::Malformed},
        ScanCase{"FoldWithTab", kLine + "X: a\r\n\tb\r\n\r\n", Outcome::Malformed},
        ScanCase{"FoldSeenBeforeItsLineEnds", kLine + "X: a\r\n b", Outcome::Malformed},
        ScanCase{"EmptyRequestLine", "\r\nHost: a\r\n\r\n", Outcome::Malformed},
        // The limit is 64 bytes: a head of exactly 64 is taken, 65 is not.
        ScanCase{"HeadOfExactlyTheLimit", kLine + "X: " + std::string(41, 'v') + "\r\n\r\n",
                 Outcome::Complete, 64},
        ScanCase{"HeadOneOverTheLimit", kLine + "X: " + std::string(42, 'v') + "\r\n\r\n",
                 Outcome::HeadTooLarge},
        ScanCase{"RequestLineOverTheLimit", "GET /" + std::string(70, 'a'), Outcome::LineTooLong}),
    [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace zorivel::sayings::http

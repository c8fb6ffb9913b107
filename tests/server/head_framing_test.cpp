/*
 * Checks which streams of HTTP/1.1 bytes HeadFraming lets through. The framing object remembers
 * where it stands between calls to take, so each row is fed once whole and once a byte at a time,
 * and both must give the same verdict. Bare CRs and folded header lines in a head are faults; the
 * same bytes inside a body are not.
 */
#include "server/head_framing.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace zorivel::sayings {
namespace {

struct FramingCase {
    const char* name;
    std::string bytes;
    bool fine;
    friend void PrintTo(const FramingCase& c, std::ostream* os) { *os << c.name; }
};

class HeadFramingTest : public ::testing::TestWithParam<FramingCase> {};

// The verdict must not depend on how the bytes were split between reads.
TEST_P(HeadFramingTest, SameVerdictWholeAndByteByByte) {
    const FramingCase& c = GetParam();
    HeadFraming whole;
    EXPECT_EQ(whole.take(c.bytes), c.fine);
    HeadFraming bytewise;
    bool fine = true;
    for (const char byte : c.bytes) {
        // The call stands left of && so that every byte is still fed after a fault; the other way
        // round, short-circuiting would stop the feeding at the first false.
        fine = bytewise.take(std::string(1, byte)) && fine;
    }
    EXPECT_EQ(fine, c.fine);
}

const std::string kGet = "GET / HTTP/1.1\r\nHost: a\r\n\r\n";

// The skipped bodies hold bytes that would be faults in a head. In BodySkipped the 9 bytes are a
// line end and " folded"; in LengthNameInAnyCase the 3 bytes are a CR between two spaces, so
// missing the oddly cased name would turn the verdict to false.
INSTANTIATE_TEST_SUITE_P(
    Bytes, HeadFramingTest,
    ::testing::Values(
        FramingCase{"Plain", kGet, true}, FramingCase{"Pipelined", kGet + kGet + kGet, true},
        FramingCase{"BareLineFeeds", "GET / HTTP/1.1\nHost: a\n\n", true},
        FramingCase{"EmptyLinesBeforeTheRequest", "\r\n\r\n" + kGet, true},
        FramingCase{"SpacesInsideValues", "GET / HTTP/1.1\r\nX-A: b  c\t d\r\n\r\n", true},
        FramingCase{"BareCr", "GET / HTTP/1.1\r\nHost: a\rb\r\n\r\n", false},
        FramingCase{"BareCrInRequestLine", "GET /\r HTTP/1.1\r\n\r\n", false},
        FramingCase{"FoldWithSpace", "GET / HTTP/1.1\r\nX-A: b\r\n c\r\n\r\n", false},
        FramingCase{"FoldWithTab", "GET / HTTP/1.1\r\nX-A: b\r\n\tc\r\n\r\n", false},
        FramingCase{"FoldInSecondRequest", kGet + "GET / HTTP/1.1\r\nX-A: b\r\n c\r\n\r\n", false},
        // A body is skipped, whatever it holds ...
        FramingCase{"BodySkipped", "GET / HTTP/1.1\r\nContent-Length: 9\r\n\r\n\r\n folded" + kGet,
                    true},
        FramingCase{"LengthNameInAnyCase",
                    "GET / HTTP/1.1\r\ncontent-LENGTH:  3\r\n\r\n \r " + kGet, true},
        // ... and the next request after it is read again.
        FramingCase{"FoldAfterABody",
                    "GET / HTTP/1.1\r\nContent-Length: 2\r\n\r\nab" +
                        std::string("GET / HTTP/1.1\r\nX-A: b\r\n c\r\n\r\n"),
                    false},
        FramingCase{"ChunkedStopsTheWatch",
                    "GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\n\r\r\n0\r\n\r\n",
                    true}),
    [](const auto& row) { return row.param.name; });

// The second piece is a request that passes on its own, so the second false can only come from the
// remembered fault.
TEST(HeadFraming, StaysFaultyOnceFaulty) {
    HeadFraming framing;
    EXPECT_FALSE(framing.take("GET / HTTP/1.1\r\nX: a\rb"));
    EXPECT_FALSE(framing.take(kGet));
}

}  // namespace
}  // namespace zorivel::sayings

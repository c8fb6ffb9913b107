// What the reader makes of whole streams of requests: the requests it takes
// and the status of the refusal that ends a stream, fed whole and byte by
// byte (a connection keeps the bytes the reader leaves unused).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "server/http/request_reader.h"

namespace zorivel::sayings::http {
namespace {

// Small enough for the rows to sit exactly on a limit and one byte past it; the other limits keep
// their defaults.
ReaderLimits smallLimits() {
    ReaderLimits limits;
    limits.head = 256;
    limits.body = 100;
    return limits;
}

// "GET /path" per request taken, then "refused NNN" if the stream ends so.
std::vector<std::string> readAll(const std::string& stream, std::size_t piece) {
    RequestReader reader(smallLimits());
    std::vector<std::string> said;
    std::string kept;
    // The piece must be at least 1 for a stream with bytes in it, or the loop would not advance.
    // The last piece may be shorter, as substr stops at the end.
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        kept += stream.substr(at, piece);
        // One piece can complete several pipelined requests, so the reader is asked again until it
        // neither takes nor refuses one.
        for (;;) {
            const RequestReader::Step step = reader.read(kept);
            // Only the used bytes go; the rest is offered again together with the next piece. The
            // request is looked at after this erase, so its method and target must not depend on
            // the bytes in kept.
            kept.erase(0, step.used);
            if (step.event == RequestReader::Event::Request) {
                const Request& request = reader.request();
                // A request that closes the connection is marked " close" but does not end the
                // loop; only a refusal does.
                said.push_back(std::string(request.method) + ' ' + std::string(request.target) +
                               (request.keepAlive ? "" : " close"));
            } else if (step.event == RequestReader::Event::Refused) {
                said.push_back("refused " + std::to_string(reader.refusal()));
                // Whatever follows a refused request is never offered to the reader.
                return said;
            } else {
                break;
            }
        }
    }
    // A stream that stops in the middle of a request adds nothing for it, so a row expecting fewer
    // requests than it seems to hold may simply be incomplete.
    return said;
}

struct StreamCase {
    const char* name;
    std::string stream;
    std::vector<std::string> said;
    friend void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }
};

class RequestReaderTest : public ::testing::TestWithParam<StreamCase> {};

// The whole stream as one piece tests pipelining; pieces of one byte test that the reader can stop
// and resume at any point, including inside a line end or a chunk size.
TEST_P(RequestReaderTest, TakesAndRefusesAlikeWholeAndByteByByte) {
    const StreamCase& c = GetParam();
    EXPECT_EQ(readAll(c.stream, c.stream.size()), c.said) << "whole";
    EXPECT_EQ(readAll(c.stream, 1), c.said) << "byte by byte";
}

// This is 34 bytes long (23 + 9 + 2), the Content-Length that BodyDroppedNotTakenForARequest gives
// when it sends this request as a body. Changing the text means changing that number.
const std::string kGet = "GET /saying/ HTTP/1.1\r\nHost: a\r\n\r\n";

// Each field passed in must bring its own line end, as the one added here is the empty line that
// closes the head.
std::string getWith(const std::string& fields) {
    return "GET /saying/ HTTP/1.1\r\nHost: a\r\n" + fields + "\r\n";
}

// One chunk and then the closing zero chunk; 100 bytes are announced as "64". The size must not be
// 0, or the first chunk would already end the body and the rest would be left over as the next
// request.
std::string chunked(std::size_t size) {
    char hex[20];
    std::snprintf(hex, sizeof hex, "%zx", size);
    return getWith("Transfer-Encoding: chunked\r\n") + hex + "\r\n" + std::string(size, 'b') +
           "\r\n0\r\n\r\n";
}

// A head of exactly `size` bytes.
std::string headOfSize(std::size_t size) {
    // The start is 35 bytes and the closing line ends are 4, so a size of 256 gets 217 bytes of
    // value. A size below 39 would wrap around in the unsigned subtraction.
    const std::string start = "GET /saying/ HTTP/1.1\r\nHost: a\r\nX: ";
    return start + std::string(size - start.size() - 4, 'v') + "\r\n\r\n";
}

// The body cap covers all chunks together: 0x40 + 0x25 is 64 + 37 = 101, one over, though each
// chunk alone would fit. A Content-Length over the cap is refused from the head, before any body
// arrives. Post declares 999 bytes and still gets 405, so the method is judged ahead of the body's
// size. A length together with a Transfer-Encoding is refused in either order, even when the
// length is 0. LengthPast64Bits is 2 to the 64th, one more than 64 bits can hold.
INSTANTIATE_TEST_SUITE_P(
    Streams, RequestReaderTest,
    ::testing::Values(
        StreamCase{"Pipelined",
                   kGet + "HEAD /x?y HTTP/1.1\r\nHost: a\r\n\r\n" + kGet,
                   {"GET /saying/", "HEAD /x?y", "GET /saying/"}},
        StreamCase{"EmptyLinesBeforeARequest", "\r\n\r\n" + kGet, {"GET /saying/"}},
        StreamCase{"Http10Closes", "GET /saying/ HTTP/1.0\r\n\r\n", {"GET /saying/ close"}},
        StreamCase{"ConnectionClose", getWith("Connection: close\r\n"), {"GET /saying/ close"}},
        StreamCase{"AbsoluteForm",
                   "GET http://a/saying/ HTTP/1.1\r\nHost: a\r\n\r\n",
                   {"GET http://a/saying/"}},
        StreamCase{"BodyDroppedNotTakenForARequest",
                   getWith("Content-Length: 34\r\n") + kGet + kGet,
                   {"GET /saying/", "GET /saying/"}},
        // The last chunk first: the parser is given it again and again.
        StreamCase{"EmptyChunkedBody",
                   getWith("Transfer-Encoding: chunked\r\n") + "0\r\n\r\n" + kGet,
                   {"GET /saying/", "GET /saying/"}},
        StreamCase{"ChunkedBodyAtTheCap", chunked(100) + kGet, {"GET /saying/", "GET /saying/"}},
        StreamCase{"ChunkedBodyOneOverTheCap", chunked(101), {"refused 413"}},
        StreamCase{"ChunkedCapSpreadOverChunks",
                   getWith("Transfer-Encoding: chunked\r\n") + "40\r\n" + std::string(64, 'b') +
                       "\r\n25\r\n" + std::string(37, 'b') + "\r\n0\r\n\r\n",
                   {"refused 413"}},
        StreamCase{"LengthAtTheCap",
                   getWith("Content-Length: 100\r\n") + std::string(100, 'b'),
                   {"GET /saying/"}},
        StreamCase{"LengthOneOverTheCap", getWith("Content-Length: 101\r\n"), {"refused 413"}},
        StreamCase{"HeadAtTheLimit", headOfSize(256), {"GET /saying/"}},
        StreamCase{"HeadOneOverTheLimit", headOfSize(257), {"refused 431"}},
        StreamCase{"RequestLineOverTheLimit", "GET /" + std::string(300, 'a'), {"refused 414"}},
        StreamCase{"AGoodRequestThenAFoldedOne",
                   kGet + getWith("X: a\r\n b\r\n"),
                   {"GET /saying/", "refused 400"}},
        StreamCase{
            "TwoTransferEncodings",
            getWith("Transfer-Encoding: chunked\r\nTransfer-Encoding: identity\r\n") + "0\r\n\r\n",
            {"refused 400"}},
        StreamCase{"TwoTransferEncodingsIdentityThenChunked",
                   getWith("Transfer-Encoding: identity\r\nTransfer-Encoding: chunked\r\n") +
                       "0\r\n\r\n",
                   {"refused 400"}},
        StreamCase{"TwoTransferEncodingsBothChunked",
                   getWith("Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n") +
                       "0\r\n\r\n",
                   {"refused 400"}},
        StreamCase{"TransferCodingNotChunked",
                   getWith("Transfer-Encoding: gzip, chunked\r\n"),
                   {"refused 400"}},
        StreamCase{"TransferEncodingInHttp10",
                   "GET / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
                   {"refused 400"}},
        StreamCase{"LengthWithPlus", getWith("Content-Length: +5\r\n"), {"refused 400"}},
        StreamCase{"NegativeLength", getWith("Content-Length: -1\r\n"), {"refused 400"}},
        StreamCase{"HexLength", getWith("Content-Length: 0x5\r\n"), {"refused 400"}},
        StreamCase{"LengthWithTrailingSpace",
                   getWith("Content-Length: 5 \r\n") + "hello",
                   {"refused 400"}},
        StreamCase{"LengthAfterSpaceAndTab",
                   getWith("content-length: \t5\r\n") + "hello",
                   {"GET /saying/"}},
        StreamCase{"LengthList", getWith("Content-Length: 0, 0\r\n"), {"refused 400"}},
        StreamCase{"LengthPast64Bits",
                   getWith("Content-Length: 18446744073709551616\r\n"),
                   {"refused 400"}},
        StreamCase{"LengthAndTransferEncoding",
                   getWith("Content-Length: 5\r\nTransfer-Encoding: chunked\r\n"),
                   {"refused 400"}},
        StreamCase{"TransferEncodingAndLength",
                   getWith("Transfer-Encoding: chunked\r\nContent-Length: 5\r\n") + "0\r\n\r\n",
                   {"refused 400"}},
        StreamCase{"LengthZeroAndTransferEncodingIdentity",
                   getWith("Content-Length: 0\r\nTransfer-Encoding: identity\r\n"),
                   {"refused 400"}},
        StreamCase{
            "EncodedNulInThePath", "GET /saying/%00 HTTP/1.1\r\nHost: a\r\n\r\n", {"refused 400"}},
        StreamCase{"NulInAValue", getWith(std::string("X: a\0b\r\n", 8)), {"refused 400"}},
        StreamCase{"TargetNotAPath", "GET saying HTTP/1.1\r\nHost: a\r\n\r\n", {"refused 400"}},
        StreamCase{"NoHostIn11", "GET / HTTP/1.1\r\n\r\n", {"refused 400"}},
        StreamCase{"TwoHosts", getWith("Host: b\r\n"), {"refused 400"}},
        StreamCase{
            "Post", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 999\r\n\r\n", {"refused 405"}},
        StreamCase{"Http20", "GET / HTTP/2.0\r\nHost: a\r\n\r\n", {"refused 505"}},
        StreamCase{"Http12", "GET / HTTP/1.2\r\nHost: a\r\n\r\n", {"refused 400"}},
        StreamCase{"NotHttp", "GET / FOO/1.1\r\nHost: a\r\n\r\n", {"refused 400"}}),
    [](const auto& row) { return row.param.name; });

// Two Cookie fields must stay two entries in the order sent, not be joined into one.
TEST(RequestReader, GivesTheCookies) {
    RequestReader reader(smallLimits());
    const std::string request = getWith("Cookie: a=1\r\nCookie: b=2\r\n");
    const RequestReader::Step step = reader.read(request);
    ASSERT_EQ(step.event, RequestReader::Event::Request);
    EXPECT_EQ(step.used, request.size());
    // An ASSERT, because the entries read next exist only if the count is right.
    ASSERT_EQ(reader.request().cookieCount, 2u);
    EXPECT_EQ(reader.request().cookies[0], "a=1");
    EXPECT_EQ(reader.request().cookies[1], "b=2");
}

// The reader counts as mid-request while it waits for more of the head and also between a finished
// head and the end of its body.
TEST(RequestReader, IsMidRequestFromTheFirstByteUntilTheBodyIsIn) {
    RequestReader reader(smallLimits());
    EXPECT_FALSE(reader.midRequest());
    EXPECT_EQ(reader.read("G").event, RequestReader::Event::NeedMore);
    EXPECT_TRUE(reader.midRequest());
    // The head begins with its own "G": the byte read before was not enough to be used, so it is
    // offered again as part of the whole head, the way a connection would do it.
    const std::string head = getWith("Content-Length: 3\r\n");
    const RequestReader::Step step = reader.read(head);
    // The head is used up although no request is reported yet; the 3 body bytes must come first.
    EXPECT_EQ(step.used, head.size());
    EXPECT_TRUE(reader.midRequest());
    EXPECT_EQ(reader.read("abc").event, RequestReader::Event::Request);
    EXPECT_FALSE(reader.midRequest());
}

}  // namespace
}  // namespace zorivel::sayings::http

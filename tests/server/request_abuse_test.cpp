// What the real server answers to well-formed, odd and hostile requests, each
// sent as raw bytes on a connection of its own.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "raw_http.h"
#include "tests/support/child_process.h"

namespace zorivel::sayings {
namespace {

using namespace testing;
using zorivel::testing::ChildProcess;

// Builds a GET whose header section reaches at least the given size out of many short fields, so
// that the total is what is large and not one line. For 12000 the request line and Host take 40
// bytes, and 105 fillers of 114 to 116 bytes bring the head to 12110; the blank line makes it
// 12112.
std::string headOfSize(std::size_t bytes) {
    std::string head = "GET /saying/ HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (int i = 0; head.size() < bytes; ++i) {
        head += "X-Filler-" + std::to_string(i) + ": " + std::string(100, 'f') + "\r\n";
    }
    return head + "\r\n";
}

// One row: the bytes to send and what must come back. Indices in heads count over all the answers
// of the connection, including those to followUp. A header with an empty name means that no field
// is checked.
struct AbuseCase {
    const char* name;
    std::string request;
    std::vector<std::string> statuses;                // the status lines, in order
    bool closed;                                      // the server closes after them
    std::vector<std::size_t> heads = {};              // which answers are to HEAD requests
    std::pair<std::string, std::string> header = {};  // expected in the last answer
    std::string followUp = {};                        // sent once the answers to request have come
    friend void PrintTo(const AbuseCase& c, std::ostream* os) { *os << c.name; }
};

class RequestAbuseTest : public ::testing::TestWithParam<AbuseCase> {
protected:
    // Starts one server for all the rows, which saves a start per row and also means that an odd
    // request in one row must not spoil the server for the next. Port 0 lets the system pick a
    // free port, which the listening line then reports.
    static void SetUpTestSuite() {
        server_ = new ChildProcess(
            {ZORIVEL_SAYINGS_BINARY, "--port", "0", "--sayings", ZORIVEL_BUNDLED_SAYINGS});
        port_ = waitForListening(*server_);
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    static ChildProcess* server_;
    static int port_;
};

// Static because the suite's set-up and tear-down run without a test object, while each row gets a
// fixture object of its own.
ChildProcess* RequestAbuseTest::server_ = nullptr;
int RequestAbuseTest::port_ = -1;

TEST_P(RequestAbuseTest, AnswersAndClosesAsItShould) {
    const AbuseCase& c = GetParam();
    // The port stays at -1 when the server did not come up, so each row stops here instead of
    // trying to connect.
    ASSERT_GT(port_, 0);
    const int fd = connectLoopback(port_);
    ASSERT_GE(fd, 0);
    // Returns on a close or after 1.5 seconds of silence. A row that expects an open connection
    // therefore takes at least that long, and "not closed" means that no close was seen in that
    // time.
    Received received = exchange(fd, c.request);
    // Sent only after the first exchange has gone quiet, so the server has dealt with the first
    // request before these bytes arrive. Whether the connection ends up closed is then judged by
    // the second exchange alone.
    if (!c.followUp.empty() && !received.closed) {
        const Received more = exchange(fd, c.followUp);
        received.bytes += more.bytes;
        received.closed = more.closed;
    }
    ::close(fd);

    // The bytes of both exchanges are joined first, so the status list covers the whole connection
    // in order.
    const std::vector<Answer> answers = parseAnswers(received.bytes, c.heads);
    std::vector<std::string> statuses;
    for (const Answer& answer : answers) {
        statuses.push_back(answer.statusLine);
    }
    EXPECT_EQ(statuses, c.statuses) << received.bytes;
    EXPECT_EQ(received.closed, c.closed);
    // The length must be stated although no body follows. parseAnswers skips the body for these
    // indices, so a body that was sent after all would be read as the start of another answer and
    // show up as a failure there or in the status list.
    for (std::size_t i : c.heads) {
        ASSERT_LT(i, answers.size());
        EXPECT_NE(answers[i].headers.find("Content-Length"), answers[i].headers.end());
        EXPECT_EQ(answers[i].body, "");
    }
    if (!c.header.first.empty() && !answers.empty()) {
        const auto found = answers.back().headers.find(c.header.first);
        ASSERT_NE(found, answers.back().headers.end()) << c.header.first;
        EXPECT_EQ(found->second, c.header.second);
    }
}

// The reason phrase is part of the comparison, since parseAnswers keeps the status line whole.
const std::string k200 = "HTTP/1.1 200 OK";
const std::string k400 = "HTTP/1.1 400 Bad Request";
const std::string k404 = "HTTP/1.1 404 Not Found";
const std::string k405 = "HTTP/1.1 405 Method Not Allowed";
const std::string k413 = "HTTP/1.1 413 Content Too Large";

// The rows that stay open are HTTP/1.1 requests answered with 200 or 404; the 405 rows and the
// other refusals close. In BodyOnGetIsReadAndDropped the 36 bytes of body are exactly the request
// for /elsewhere, so a server that took them for a request would put a 404 between the two 200s.
// DeclaredBodyOverTheCap sends 4000 of the 1000000 bytes it declares, so the refusal cannot wait
// for the rest. In ObsFoldAfterAnAnsweredRequest the first body is a bare CRLF, and the folded
// field arrives in the second request on the same connection.
INSTANTIATE_TEST_SUITE_P(
    Requests, RequestAbuseTest,
    ::testing::Values(
        AbuseCase{"OneGetKeepsTheConnection", kGet, {k200}, false},
        AbuseCase{"PipelinedAnsweredInOrder",
                  kGet + "GET /elsewhere HTTP/1.1\r\nHost: a\r\n\r\n" +
                      "HEAD /saying/ HTTP/1.1\r\nHost: a\r\n\r\n" + kGet,
                  {k200, k404, k200, k200},
                  false,
                  {2}},
        AbuseCase{
            "HeadWithoutBody", "HEAD /saying/ HTTP/1.1\r\nHost: a\r\n\r\n", {k200}, false, {0}},
        AbuseCase{"Http10AnsweredThenClosed", "GET /saying/ HTTP/1.0\r\n\r\n", {k200}, true},
        AbuseCase{"PostIs405WithAllow",
                  "POST /saying/ HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\n\r\nabc",
                  {k405},
                  true,
                  {},
                  {"Allow", "GET, HEAD"}},
        AbuseCase{"DeleteIs405WithAllow",
                  "DELETE /saying/ HTTP/1.1\r\nHost: a\r\n\r\n",
                  {k405},
                  true,
                  {},
                  {"Allow", "GET, HEAD"}},
        // A body that reads as a request must not be taken for one.
        AbuseCase{"BodyOnGetIsReadAndDropped",
                  "GET /saying/ HTTP/1.1\r\nHost: a\r\nContent-Length: 36\r\n\r\n"
                  "GET /elsewhere HTTP/1.1\r\nHost: a\r\n\r\n" +
                      kGet,
                  {k200, k200},
                  false},
        AbuseCase{"ChunkedBodyOnGetIsReadAndDropped",
                  "GET /saying/ HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n"
                  "5\r\nhello\r\n0\r\n\r\n" +
                      kGet,
                  {k200, k200},
                  false},
        AbuseCase{"DeclaredBodyOverTheCap",
                  "GET /saying/ HTTP/1.1\r\nHost: a\r\nContent-Length: 1000000\r\n\r\n" +
                      std::string(4000, 'b'),
                  {k413},
                  true},
        AbuseCase{"ChunkedBodyOverTheCap",
                  "GET /saying/ HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n"
                  "4000\r\n" +
                      std::string(0x4000, 'b') + "\r\n",
                  {k413},
                  true},
        AbuseCase{"HeaderSectionTooLarge",
                  headOfSize(12000),
                  {"HTTP/1.1 431 Request Header Fields Too Large"},
                  true},
        AbuseCase{"RequestLineTooLong",
                  "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\nHost: a\r\n\r\n",
                  {"HTTP/1.1 414 URI Too Long"},
                  true},
        AbuseCase{"BareCrEndingALine",
                  "GET /saying/ HTTP/1.1\r\nHost: a\rX-Other: b\r\n\r\n",
                  {k400},
                  true},
        AbuseCase{"BareCrInsideAValue",
                  "GET /saying/ HTTP/1.1\r\nHost: a\r\nX-A: b\rc\r\n\r\n",
                  {k400},
                  true},
        AbuseCase{"ObsFoldWithSpace",
                  "GET /saying/ HTTP/1.1\r\nHost: a\r\nX-A: b\r\n c\r\n\r\n",
                  {k400},
                  true},
        AbuseCase{"ObsFoldWithTab",
                  "GET /saying/ HTTP/1.1\r\nX-A: b\r\n\tc\r\nHost: a\r\n\r\n",
                  {k400},
                  true},
        AbuseCase{"ObsFoldOfContentLength",
                  "GET /saying/ HTTP/1.1\r\nHost: a\r\nContent-Length:\r\n 5\r\n\r\nhello",
                  {k400},
                  true},
        AbuseCase{"ObsFoldAfterAnAnsweredRequest",
                  "GET /saying/ HTTP/1.1\r\nHost: a\r\nContent-Length: 2\r\n\r\n\r\n",
                  {k200, k400},
                  true,
                  {},
                  {},
                  "GET /saying/ HTTP/1.1\r\nHost: a\r\nX-A: b\r\n c\r\n\r\n"},
        AbuseCase{
            "DuplicateHost", "GET /saying/ HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", {k400}, true},
        AbuseCase{"TransferEncodingWithContentLength",
                  "GET /saying/ HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n"
                  "Content-Length: 5\r\n\r\n0\r\n\r\n",
                  {k400},
                  true},
        AbuseCase{"DuplicateContentLength",
                  "GET /saying/ HTTP/1.1\r\nHost: a\r\nContent-Length: 1\r\n"
                  "Content-Length: 1\r\n\r\nx",
                  {k400},
                  true},
        AbuseCase{"Http11WithoutHost", "GET /saying/ HTTP/1.1\r\n\r\n", {k400}, true},
        AbuseCase{"SpaceBeforeColon",
                  "GET /saying/ HTTP/1.1\r\nHost: a\r\nX-A : b\r\n\r\n",
                  {k400},
                  true},
        AbuseCase{"UnknownMinorVersion", "GET /saying/ HTTP/1.2\r\nHost: a\r\n\r\n", {k400}, true},
        AbuseCase{"UnknownProtocol", "GET /saying/ FOO/1.1\r\nHost: a\r\n\r\n", {k400}, true},
        AbuseCase{"RequestLineWithoutVersion", "GET /saying/\r\n\r\n", {k400}, true},
        // The library answers a major version it does not speak itself,
        // with the status made for it.
        AbuseCase{"UnknownMajorVersion",
                  "GET /saying/ HTTP/2.0\r\nHost: a\r\n\r\n",
                  {"HTTP/1.1 505 HTTP Version Not Supported"},
                  true}),
    [](const auto& row) { return row.param.name; });

// The client ends its sending side right after a complete request but goes on reading. The server
// sees the end of input and must still write the answer instead of dropping the connection.
TEST(HalfClosedClient, StillGetsItsAnswer) {
    ChildProcess server({ZORIVEL_SAYINGS_BINARY, "--port", "0"});
    const int port = waitForListening(server);
    ASSERT_GT(port, 0);
    const int fd = connectLoopback(port);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, kGet.data(), kGet.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(kGet.size()));
    ::shutdown(fd, SHUT_WR);

    // The request has already gone out, so the empty string makes exchange do nothing but read.
    const Received received = exchange(fd, "");
    ::close(fd);
    const auto answers = parseAnswers(received.bytes);
    ASSERT_EQ(answers.size(), 1u) << received.bytes;
    EXPECT_EQ(answers[0].statusLine, k200);
    EXPECT_NE(answers[0].body.find("rand-saying"), std::string::npos);
}

}  // namespace
}  // namespace zorivel::sayings

/*
 * Feeds HTTP answers to a ResponseReader in chosen portions and checks the events it appends to
 * the caller's list. The table test cuts each body into receives, closes the connection where the
 * row asks for it, and compares the work events, turned into short strings by workSeen, with the
 * expected ones. Two further tests cover a failure in the middle of a receive and an interim
 * answer ahead of the final one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "retrieval/http/http_error.h"
#include "retrieval/http/response_reader.h"

namespace zorivel::testing {
namespace {

using http::ReadEvent;

// The work the reader came upon, as the progress handlers would see it.
std::vector<std::string> workSeen(const http::ReadEvents& found) {
    std::vector<std::string> seen;
    for (const ReadEvent& e : found) {
        switch (e.kind) {
            case ReadEvent::Kind::workBegin:
                // The value is the size announced for this stretch of work: the Content-Length,
                // the size of one chunk, or 0 when the body runs until the connection closes.
                seen.push_back("begin " + std::to_string(e.value));
                break;
            case ReadEvent::Kind::workProgress:
                // A running total within the current stretch, not the size of the latest piece; it
                // starts afresh with each chunk.
                seen.push_back(std::to_string(e.value));
                break;
            case ReadEvent::Kind::workEnd:
                seen.push_back("end");
                break;
            // These two frame the whole answer and are checked on their own, so they leave no
            // string here.
            case ReadEvent::Kind::headComplete:
            case ReadEvent::Kind::bodyComplete:
                break;
        }
    }
    return seen;
}

struct WorkCase {
    const char* name;
    std::string head;                   // arrives in the first receive with `withHead`
    std::string withHead;               // body bytes that came with the head
    // Must add up to the length of `rest`; the test asserts it.
    std::vector<std::size_t> receives;  // sizes of the later receives of the rest
    std::string rest;
    // Set for bodies with neither a length nor chunks, where the close is the only sign of the
    // end.
    bool closeAtEnd;
    std::vector<std::string> expected;
};

std::ostream& operator<<(std::ostream& os, const WorkCase& c) {
    return os << c.name;
}

std::string chunk(std::size_t n, char fill) {
    char size[32];
    // Chunk sizes are hexadecimal in HTTP: 300 gives "12c\r\n" and 200 gives "c8\r\n".
    std::snprintf(size, sizeof size, "%zx\r\n", n);
    return size + std::string(n, fill) + "\r\n";
}

// The first body bytes are reported however few they are, later ones once 32768 more have gathered
// or the announced size is reached. In length_in_pieces that gives 2000, 34768, 67536 and then
// 100000. In until_close the last 3800 bytes fill no piece and no size is known, so 1200 stays the
// last number.
std::vector<WorkCase> workCases() {
    const std::string cl = "HTTP/1.1 200 OK\r\nContent-Length: ";
    // In chunked_300_then_200 the first receive holds 100 bytes, 5 of them the size line
    // "12c\r\n", hence the progress of 95. The chunks take 307 and 206 bytes and the closing one
    // 5, which makes 518, or 100 + 418.
    return {
        {"length_all_with_head",
         cl + "1000\r\n\r\n",
         std::string(1000, 'a'),
         {},
         "",
         false,
         {"begin 1000", "1000", "end"}},
        {"length_in_pieces",
         cl + "100000\r\n\r\n",
         std::string(2000, 'a'),
         {10000, 30000, 20000, 38000},
         std::string(98000, 'b'),
         false,
         {"begin 100000", "2000", "34768", "67536", "100000", "end"}},
        {"chunked_300_then_200",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
         "",
         {100, 418},
         chunk(300, 'x') + chunk(200, 'y') + "0\r\n\r\n",
         false,
         {"begin 300", "95", "300", "end", "begin 200", "200", "end"}},
        {"until_close",
         "HTTP/1.1 200 OK\r\n\r\n",
         std::string(1200, 'a'),
         {3800},
         std::string(3800, 'b'),
         true,
         {"begin 0", "1200", "end"}},
        {"until_close_full_pieces",
         "HTTP/1.1 200 OK\r\n\r\n",
         std::string(100, 'a'),
         {32768, 5},
         std::string(32773, 'b'),
         true,
         {"begin 0", "100", "32868", "end"}},
        {"length_zero", cl + "0\r\n\r\n", "", {}, "", false, {}},
        {"status_204", "HTTP/1.1 204 No Content\r\n\r\n", "", {}, "", false, {}},
        {"error_status_body",
         "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\n",
         "abc",
         {},
         "",
         false,
         {"begin 3", "3", "end"}},
    };
}

class WorkEvents : public ::testing::TestWithParam<WorkCase> {};

TEST_P(WorkEvents, FollowTheBodyAsItIsTaken) {
    const WorkCase& c = GetParam();
    http::ResponseReader reader;
    http::ReadEvents found;
    reader.feed(c.head + c.withHead, found);
    std::size_t at = 0;
    for (std::size_t n : c.receives) {
        reader.feed(std::string_view(c.rest).substr(at, n), found);
        at += n;
    }
    // substr shortens a slice that runs past the end, but `at` still grows by the full size, so a
    // row whose sizes are too large fails here just like one whose sizes are too small.
    ASSERT_EQ(at, c.rest.size());
    if (c.closeAtEnd)
        reader.feedEof(found);
    // Rows without a close must be done by now from the bytes alone.
    ASSERT_TRUE(reader.done());
    EXPECT_EQ(workSeen(found), c.expected);
    // The head comes first and the end of the answer last, once each.
    ASSERT_GE(found.size(), 2u);
    EXPECT_EQ(found.front(), ReadEvent{ReadEvent::Kind::headComplete});
    EXPECT_EQ(found.back(), ReadEvent{ReadEvent::Kind::bodyComplete});
    EXPECT_EQ(std::count(found.begin(), found.end(), found.front()), 1);
    EXPECT_EQ(std::count(found.begin(), found.end(), found.back()), 1);
}

INSTANTIATE_TEST_SUITE_P(Bodies, WorkEvents, ::testing::ValuesIn(workCases()),
                         [](const ::testing::TestParamInfo<WorkCase>& row) {
                             return std::string(row.param.name);
                         });

// What came before a failure in the same receive is kept, in order.
TEST(ReadEvents, FoundBeforeAFailureStayInTheList) {
    http::ResponseReader reader;
    http::ReadEvents found;
    // The chunk "abc" is complete before "zz" turns up where a hexadecimal size belongs. The list
    // belongs to the caller, so the throw does not take the earlier events with it.
    EXPECT_THROW(reader.feed("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                             "3\r\nabc\r\nzz\r\n",
                             found),
                 http::HttpError);
    EXPECT_TRUE(reader.failed());
    EXPECT_EQ(found.front(), ReadEvent{ReadEvent::Kind::headComplete});
    EXPECT_EQ(workSeen(found), (std::vector<std::string>{"begin 3", "3", "end"}));
}

// An interim answer has a head but is not the answer: only the final head counts.
TEST(ReadEvents, InterimHeadsAreNotReported) {
    http::ResponseReader reader;
    http::ReadEvents found;
    reader.feed("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
                found);
    // Compares the whole list, so a second headComplete for the 100 answer would show.
    EXPECT_EQ(found, (http::ReadEvents{{ReadEvent::Kind::headComplete},
                                       {ReadEvent::Kind::workBegin, 2},
                                       {ReadEvent::Kind::workProgress, 2},
                                       {ReadEvent::Kind::workEnd},
                                       {ReadEvent::Kind::bodyComplete}}));
}

}  // namespace
}  // namespace zorivel::testing

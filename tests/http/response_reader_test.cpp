/*
 * Runs the response reader over whole answers held in memory, with no sockets. A table of answers
 * goes through one parameterized test, which feeds each row in every cut made by allSplits() and
 * compares the outcome with the row's expected fields. The tests after it drive a reader by hand
 * for what the table does not show: the limit on the header section, failures that last, and
 * cookies gathered from interim answers.
 */
#include "retrieval/http/response_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "retrieval/http/client_options.h"
#include "retrieval/http/http_error.h"
#include "tests/http/reader_runner.h"

namespace zorivel::testing {
namespace {

using http::Limits;

// One row of the table: the first three fields are the input, the rest the outcome. A row with an
// empty error must also end with the reader done, because the test derives the expected done flag
// from that field.
struct ReaderCase {
    const char* name;
    std::string bytes;
    bool closeAtEnd;
    // Expected:
    std::string error;  // substring; empty for success
    // 0 means the head was never completed, as when the connection closes inside the headers. -1
    // is what the reader gives for a status line it cannot read as a number, such as "2x0".
    int status;
    std::string body;
    // Bytes after the end of the answer, which the reader must hand back untouched: "hi" of length
    // 2 followed by "HTTP/1.1" leaves "HTTP/1.1". Rows that fail expect it empty, even with unread
    // body bytes in the input.
    std::string leftover;
    // False for every failing row, since readWithSplits() reports keepAlive only together with
    // done. Bodies that run until the close also have false here.
    bool keepAlive;
};

// gtest prints the parameter through this operator; without it, messages would show a dump of the
// struct's bytes.
std::ostream& operator<<(std::ostream& os, const ReaderCase& c) {
    return os << c.name;
}

const std::string kChunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

// Rows around a limit build their lines from Limits::maxLine, counting the prefix: "X: " is 3
// bytes, so maxLine - 2 letters give 16385 bytes and fail, while maxLine - 3 give 16384 and pass.
// The body limit is met from just above in both framings: chunk size 4000001 in hex is 67108865,
// the same number the Content-Length row uses. The row with a NUL passes its length, 27, because a
// string made from the bare literal would end at the NUL.
std::vector<ReaderCase> readerCases() {
    return {
        {"content_length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, "", 200,
         "hello", "", true},
        {"lf_only_line_ends", "HTTP/1.1 200 OK\nContent-Length: 2\n\nhi", false, "", 200, "hi", "",
         true},
        {"bytes_after_answer_stay", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhiHTTP/1.1", false,
         "", 200, "hi", "HTTP/1.1", true},
        {"content_length_zero", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, "", 200, "",
         "", true},
        {"bytes_after_chunked_answer_stay", kChunked + "2\r\nok\r\n0\r\n\r\nHTTP/1.1 200", false,
         "", 200, "ok", "HTTP/1.1 200", true},
        {"bytes_after_bodiless_answer_stay", "HTTP/1.1 204 No Content\r\n\r\nHTTP/1.1 200 OK\r\n",
         false, "", 204, "", "HTTP/1.1 200 OK\r\n", true},
        {"whole_next_answer_stays",
         "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\naHTTP/1.1 200 OK\r\nContent-Length: "
         "1\r\n\r\nb",
         false, "", 200, "a", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nb", true},
        {"no_content_for_204_even_with_length",
         "HTTP/1.1 204 No Content\r\nContent-Length: 3\r\n\r\n", false, "", 204, "", "", true},
        {"chunked_with_extension_and_trailer",
         kChunked + "5;name=value\r\nhello\r\n1 \r\n!\r\n0\r\nTrailer: x\r\n\r\n", false, "", 200,
         "hello!", "", true},
        {"chunked_any_case_wins_over_length",
         "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: Chunked\r\n\r\n"
         "2\r\nok\r\n0\r\n\r\n",
         false, "", 200, "ok", "", true},
        {"chunked_among_codings_of_two_lines",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding:\r\nTransfer-Encoding: , CHUNKED\r\n\r\n"
         "2\r\nok\r\n0\r\n\r\n",
         false, "", 200, "ok", "", true},
        {"other_coding_on_a_second_line_fails",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n\r\n"
         "2\r\nok\r\n0\r\n\r\n",
         false, "transfer coding \"gzip\" is not supported", 200, "", "", false},
        {"other_coding_before_chunked_fails",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n", false,
         "transfer coding \"gzip\" is not supported", 200, "", "", false},
        {"other_coding_alone_fails", "HTTP/1.1 200 OK\r\nTransfer-Encoding: Deflate\r\n\r\nxyz",
         true, "transfer coding \"Deflate\" is not supported", 200, "", "", false},
        {"coding_named_safely", "HTTP/1.1 200 OK\r\nTransfer-Encoding: \x1b[31mx;q=1\r\n\r\n", true,
         "transfer coding \"?[31mx\" is not supported", 200, "", "", false},
        {"coding_of_a_bodiless_answer_is_not_read",
         "HTTP/1.1 304 Not Modified\r\nTransfer-Encoding: gzip\r\n\r\n", false, "", 304, "", "",
         true},
        {"length_lines_that_disagree_fail",
         "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nContent-Length: 2\r\n\r\nok", false,
         "Content-Length values \"10\" and \"2\" disagree", 200, "", "", false},
        {"length_list_that_disagrees_fails", "HTTP/1.1 200 OK\r\nContent-Length: 2, 3\r\n\r\nok",
         false, "Content-Length values \"2\" and \"3\" disagree", 200, "", "", false},
        {"unreadable_length_beside_a_readable_one_fails",
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: two\r\n\r\nok", false,
         "Content-Length values \"2\" and \"two\" disagree", 200, "", "", false},
        {"length_repeated_is_that_length",
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\ncontent-length: 02\r\n\r\nokHTTP", false, "", 200,
         "ok", "HTTP", true},
        {"length_list_of_one_value_is_that_length",
         "HTTP/1.1 200 OK\r\nContent-Length: 2, 2\r\n\r\nokHTTP", false, "", 200, "ok", "HTTP",
         true},
        {"until_close", "HTTP/1.1 200 OK\r\n\r\nall of it", true, "", 200, "all of it", "", false},
        {"unreadable_length_runs_until_close", "HTTP/1.1 200 OK\r\nContent-Length: -4\r\n\r\nabc",
         true, "", 200, "abc", "", false},
        {"interim_100_read_past",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx", false, "",
         200, "x", "", true},
        {"every_interim_answer_read_past",
         "HTTP/1.1 103 Early Hints\r\nLink: </s.css>; rel=preload\r\n\r\n"
         "HTTP/1.1 102 Processing\r\n\r\nHTTP/1.1 199 Odd\r\nContent-Length: 5\r\n\r\n"
         "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx",
         false, "", 200, "x", "", true},
        {"switching_protocols_is_final_and_ends_the_connection",
         "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n", false, "", 101, "", "",
         false},
        {"close_after_an_interim_answer", "HTTP/1.1 103 Early Hints\r\n\r\n", true,
         "before the status line", 0, "", "", false},
        {"connection_close", "HTTP/1.1 200 OK\r\nConnection:  Close \r\nContent-Length: 1\r\n\r\nx",
         false, "", 200, "x", "", false},
        {"proxy_connection_close",
         "HTTP/1.1 200 OK\r\nProxy-Connection: close\r\nContent-Length: 1\r\n\r\nx", false, "", 200,
         "x", "", false},
        {"error_status_body_is_read", "HTTP/1.1 500 Oops\r\nContent-Length: 3\r\n\r\nbad", false,
         "", 500, "bad", "", true},
        {"unreadable_status", "HTTP/1.1 2x0 OK\r\nContent-Length: 0\r\n\r\n", false, "", -1, "", "",
         true},
        {"folded_header_continues_value", "HTTP/1.1 200 OK\r\nContent-Length:\r\n 2\r\n\r\nok",
         false, "", 200, "ok", "", true},

        {"close_before_status_line", "", true, "before the status line", 0, "", "", false},
        {"close_before_first_header", "HTTP/1.1 200 OK\r\n", true, "before the first header line",
         0, "", "", false},
        {"close_inside_headers", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n", true,
         "before the end of the header section", 0, "", "", false},
        {"close_mid_content_length_body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabcd", true,
         "connection closed after 4 of 10 body bytes", 200, "", "", false},
        {"close_mid_chunk", kChunked + "5\r\nhel", true, "inside the chunked body", 200, "", "",
         false},
        {"close_before_last_chunk", kChunked + "2\r\nok\r\n", true, "inside the chunked body", 200,
         "", "", false},
        {"chunk_data_without_line_end", kChunked + "2\r\nokX\r\n0\r\n\r\n", false,
         "chunk data not followed by a line end", 200, "", "", false},
        {"chunk_size_of_17_digits", kChunked + "10000000000000000\r\n", false,
         "more than 16 hex digits", 200, "", "", false},
        {"unreadable_chunk_size", kChunked + "zz\r\n", false, "unreadable chunk size", 200, "", "",
         false},
        {"chunk_over_body_limit", kChunked + "4000001\r\n", false, "over the limit", 200, "", "",
         false},
        {"content_length_over_body_limit", "HTTP/1.1 200 OK\r\nContent-Length: 67108865\r\n\r\n",
         false, "over the limit", 200, "", "", false},
        {"nul_in_header", std::string("HTTP/1.1 200 OK\r\nX: a\0b\r\n\r\n", 27), false, "NUL byte",
         0, "", "", false},
        {"bare_cr_in_header", "HTTP/1.1 200 OK\r\nX: a\rb\r\n\r\n", false, "bare CR", 0, "", "",
         false},
        {"header_line_of_16385_bytes",
         "HTTP/1.1 200 OK\r\nX: " + std::string(Limits::maxLine - 2, 'a') + "\r\n\r\n", false,
         "line longer than 16384", 0, "", "", false},
        // A line fails the moment it passes the limit, not when its LF comes.
        {"status_line_passes_the_limit_before_its_lf",
         "HTTP/1.1 200 " + std::string(Limits::maxLine + 1 - 13, 'O'), false,
         "line longer than 16384", 0, "", "", false},
        {"header_line_passes_the_limit_before_its_lf",
         "HTTP/1.1 200 OK\r\nX: " + std::string(Limits::maxLine + 1 - 3, 'a'), false,
         "line longer than 16384", 0, "", "", false},
        {"chunk_size_line_passes_the_limit_before_its_lf",
         kChunked + "5;" + std::string(Limits::maxLine - 1, 'x'), false, "line longer than 16384",
         200, "", "", false},
        // Split after its CR, a full line waits for the LF.
        {"header_line_of_16384_bytes_is_fine",
         "HTTP/1.1 200 OK\r\nX: " + std::string(Limits::maxLine - 3, 'a') +
             "\r\nContent-Length: 0\r\n\r\n",
         false, "", 200, "", "", true},
    };
}

class ReaderCases : public ::testing::TestWithParam<ReaderCase> {};

// The outcome may not depend on how the bytes were cut into receives.
TEST_P(ReaderCases, SameOutcomeWholeBytewiseAndAtEverySplit) {
    const ReaderCase& c = GetParam();
    // The error slot is left empty even for failing rows: the text is checked on its own as a
    // substring, then cleared, so that the remaining fields can be compared in one go.
    const ReadOutcome expected{c.error.empty(), "", c.status, c.body, c.leftover, c.keepAlive};
    // An answer of n bytes is read n + 1 times: whole, bytewise, and cut once at each of n - 1
    // offsets. The work grows with the square of the length, which matters for the rows of over
    // 16000 bytes.
    for (const auto& cuts : allSplits(c.bytes.size())) {
        ReadOutcome got = readWithSplits(c.bytes, cuts, c.closeAtEnd);
        // Names the cut in failure messages, since the row's name alone does not tell which of the
        // many runs went wrong.
        SCOPED_TRACE("cut into " + std::to_string(cuts.size() + 1) + " pieces, first cut at " +
                     (cuts.empty() ? "none" : std::to_string(cuts[0])));
        // A success must have no error text at all. Searching for an empty substring would match
        // any text, so the two cases need different checks.
        if (c.error.empty()) {
            EXPECT_EQ(got.error, "");
        } else {
            EXPECT_NE(got.error.find(c.error), std::string::npos) << got.error;
        }
        got.error.clear();
        EXPECT_EQ(got, expected);
        // Stops at the first cut that fails; a broken row would otherwise repeat its message for
        // each of the remaining offsets.
        if (::testing::Test::HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, ReaderCases, ::testing::ValuesIn(readerCases()),
                         [](const ::testing::TestParamInfo<ReaderCase>& row) {
                             // The row's name becomes part of the test's name, so it must be
                             // unique in the table and hold only letters, digits and underscores.
                             return std::string(row.param.name);
                         });

TEST(ResponseReader, HeaderSectionIsBounded) {
    http::ResponseReader reader;
    reader.feed("HTTP/1.1 200 OK\r\n");
    // Each line is 1012 bytes with its line end, far below the limit for one line, so only the sum
    // can fail: 300 of them make 303600 bytes, more than the 262144 of 256 KiB.
    const std::string line = "X-Filler: " + std::string(1000, 'x') + "\r\n";
    EXPECT_THROW(
        {
            for (int i = 0; i < 300; ++i)
                reader.feed(line);
        },
        http::HttpError);
    // The exception alone is not enough: the reader must also remember that it failed.
    EXPECT_TRUE(reader.failed());
}

// Interim answers count towards the header section's limit, so a server
// cannot send them for ever.
TEST(ResponseReader, FloodOfInterimAnswersIsBounded) {
    http::ResponseReader reader;
    // 44 bytes, each a complete interim answer, so no single head comes near the limit. The
    // failure can come only from a count that carries on from one interim answer to the next.
    const std::string interim = "HTTP/1.1 103 Early Hints\r\nLink: </s.css>\r\n\r\n";
    std::size_t sent = 0;
    try {
        // The bound ends the test when the reader never throws: once more than the limit has been
        // sent, the loop stops and FAIL() reports it.
        while (sent <= Limits::maxHeaderSection) {
            reader.feed(interim);
            sent += interim.size();
        }
        FAIL() << "no failure after " << sent << " bytes of interim answers";
    } catch (const http::HttpError& e) {
        EXPECT_NE(std::string(e.what()).find("header section longer than 256 KiB"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_TRUE(reader.failed());
}

TEST(ResponseReader, FailureIsSticky) {
    http::ResponseReader reader;
    // The length is given because a view made from the literal alone would stop at the NUL and
    // never show it to the reader.
    EXPECT_THROW(reader.feed(std::string_view("HTTP/1.1 200 OK\r\nX: \0\r\n", 23)),
                 http::HttpError);
    // These bytes would complete a head if the reader were still reading; after a failure they
    // must throw too, and so must the close.
    EXPECT_THROW(reader.feed("Content-Length: 0\r\n\r\n"), http::HttpError);
    EXPECT_THROW(reader.feedEof(), http::HttpError);
}

TEST(ResponseReader, CookiesOfInterimAnswersAreKept) {
    http::ResponseReader reader;
    reader.feed(
        "HTTP/1.1 100 Continue\r\nSet-Cookie: a=1\r\n\r\n"
        "HTTP/1.1 103 Early Hints\r\nSet-Cookie: d=4\r\n\r\n"
        "HTTP/1.1 200 OK\r\nset-cookie: b=2, c=3\r\nContent-Length: 0\r\n\r\n");
    ASSERT_TRUE(reader.done());
    // Values come in order of arrival across all three heads, whatever the case of the header's
    // name. "b=2, c=3" stays one string: a comma does not split a Set-Cookie line as it does a
    // Content-Length list.
    EXPECT_EQ(reader.setCookies(), (std::vector<std::string>{"a=1", "d=4", "b=2, c=3"}));
}

}  // namespace
}  // namespace zorivel::testing

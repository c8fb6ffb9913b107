/*
 * Pins down which texts the number and date parsers of the HTTP code accept, what they return, and
 * how each reports a refusal: nullopt, -1 or an error code. The cases lie mostly at the edges,
 * such as signs, stray characters and values too large for the type.
 */
#include "retrieval/http/numbers.h"

#include <gtest/gtest.h>

#include "retrieval/http/cookie_date.h"

namespace zorivel::http {
namespace {

TEST(Numbers, ContentLength) {
    EXPECT_EQ(parseContentLength(" 42 "), 42);
    EXPECT_EQ(parseContentLength("0"), 0);
    EXPECT_EQ(parseContentLength(""), std::nullopt);
    EXPECT_EQ(parseContentLength("-1"), std::nullopt);
    EXPECT_EQ(parseContentLength("+1"), std::nullopt);
    EXPECT_EQ(parseContentLength("12a"), std::nullopt);
    // Too many digits is still a valid length, so it is capped at the largest value and not
    // refused.
    EXPECT_EQ(parseContentLength("99999999999999999999999"), INT64_MAX);
}

TEST(Numbers, StatusCode) {
    EXPECT_EQ(parseStatusCode("HTTP/1.1 200 OK"), 200);
    EXPECT_EQ(parseStatusCode("HTTP/1.1 404"), 404);
    EXPECT_EQ(parseStatusCode("HTTP/1.1 20x OK"), -1);
    EXPECT_EQ(parseStatusCode("HTTP/1.1  200 OK"), -1);
    EXPECT_EQ(parseStatusCode("garbage"), -1);
    // Unlike a length, a status too large for its type is refused and not capped.
    EXPECT_EQ(parseStatusCode("HTTP/1.1 99999999999 OK"), -1);
}

TEST(Numbers, ChunkSize) {
    EXPECT_EQ(parseChunkSize("1a").value, 26u);
    EXPECT_EQ(parseChunkSize("FF ; ext=1").value, 255u);
    // Sixteen hex digits just fill 64 bits; the seventeenth in the next case would overflow.
    EXPECT_EQ(parseChunkSize("ffffffffffffffff").value, UINT64_MAX);
    EXPECT_EQ(parseChunkSize("10000000000000000").error, ChunkSizeError::tooManyDigits);
    EXPECT_EQ(parseChunkSize("").error, ChunkSizeError::unreadable);
    EXPECT_EQ(parseChunkSize("-1").error, ChunkSizeError::unreadable);
    // After the digits and optional spaces only the end or a semicolon may follow.
    EXPECT_EQ(parseChunkSize("5 x").error, ChunkSizeError::unreadable);
}

TEST(Numbers, MaxAge) {
    EXPECT_EQ(parseMaxAge("60"), 60);
    EXPECT_EQ(parseMaxAge("-5"), -5);
    EXPECT_EQ(parseMaxAge("0"), 0);
    EXPECT_EQ(parseMaxAge("1e3"), std::nullopt);
    EXPECT_EQ(parseMaxAge("-"), std::nullopt);
}

TEST(CookieDate, FormsServersSend) {
    const std::int64_t y2037 = 2'127'945'600;  // 2037-06-07 00:00:00 UTC
    EXPECT_EQ(parseCookieDate("Sun, 07 Jun 2037 00:00:00 GMT"), y2037);
    // The two-digit year 37 is read as 2037. Weekday, zone and the case of the month do not affect
    // the result.
    EXPECT_EQ(parseCookieDate("Sunday, 07-Jun-37 00:00:00 GMT"), y2037);
    EXPECT_EQ(parseCookieDate("Sun Jun  7 00:00:00 2037"), y2037);
    EXPECT_EQ(parseCookieDate("07 jun 2037 00:00:00"), y2037);
    EXPECT_EQ(parseCookieDate("Thu, 01 Jan 1970 00:00:01 GMT"), 1);
    EXPECT_EQ(parseCookieDate("Wed, 29 Feb 2040 12:30:15 GMT"), 2'214'131'415);
}

TEST(CookieDate, NotDates) {
    // Rejected for a missing time, a day the month lacks, hour 24, a year too early and
    // three-digit seconds, besides the texts that hold no date.
    for (const char* text :
         {"", "tomorrow", "Sun, 07 Jun 2037 GMT", "31 Feb 2037 00:00:00", "07 Jun 2037 24:00:00",
          "07 Jun 1600 00:00:00", "07 Jun 2037 0:0:000"}) {
        EXPECT_EQ(parseCookieDate(text), std::nullopt) << text;
    }
}

}  // namespace
}  // namespace zorivel::http

/*
 * Checks both directions of the session cookie: finding it in a request's Cookie header, where the
 * name must match whole and the value must not be empty, and making a new one.
 */
#include "server/session_cookie.h"

#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>

namespace zorivel::sayings {
namespace {

struct CookieHeaderCase {
    const char* name;
    std::string header;
    bool carries;
    // Failures show the row's name rather than its raw members.
    friend void PrintTo(const CookieHeaderCase& c, std::ostream* os) { *os << c.name; }
};

class CookieHeaderTest : public ::testing::TestWithParam<CookieHeaderCase> {};

TEST_P(CookieHeaderTest, FindsTheSessionCookie) {
    const CookieHeaderCase& c = GetParam();
    EXPECT_EQ(carriesSessionCookie(c.header), c.carries);
}

// The row names also become test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Headers, CookieHeaderTest,
    ::testing::Values(CookieHeaderCase{"Absent", "", false},
                      CookieHeaderCase{"Alone", "zorivel-session=ab12", true},
                      CookieHeaderCase{"AmongOthers", "a=1; zorivel-session=ab12; b=2", true},
                      CookieHeaderCase{"EmptyValue", "zorivel-session=", false},
                      CookieHeaderCase{"OtherNameWithSameEnd", "x-zorivel-session=ab", false},
                      CookieHeaderCase{"OnlyAsValue", "a=zorivel-session=ab", false}),
    [](const auto& row) { return row.param.name; });

TEST(SessionCookie, NewCookiesAreRandomAndValidSiteWide) {
    RandomSource random;
    const std::string first = newSessionCookie(random);
    EXPECT_TRUE(std::regex_match(first, std::regex("zorivel-session=[0-9a-f]{32}; Path=/")))
        << first;
    // A second cookie from the same source must differ from the first.
    EXPECT_NE(first, newSessionCookie(random));
}

}  // namespace
}  // namespace zorivel::sayings

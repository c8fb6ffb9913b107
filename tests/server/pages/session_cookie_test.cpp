/*
 * Checks the session cookie from both ends: sessionCookieValue must pull the right value out of a
 * request's Cookie header, and what sessionCookie builds must survive a client's cookie jar. The
 * first part is a table of headers. The second sends one value through http::CookieJar and reads
 * the jar's header with the same parser, so writer, jar and reader have to agree on one format.
 */
#include "server/pages/session_cookie.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "retrieval/http/cookie_jar.h"

namespace zorivel::sayings::pages {
namespace {

struct CookieHeaderCase {
    const char* name;
    std::string header;
    std::optional<std::string> value;
    friend void PrintTo(const CookieHeaderCase& c, std::ostream* os) { *os << c.name; }
};

class CookieHeaderTest : public ::testing::TestWithParam<CookieHeaderCase> {};

TEST_P(CookieHeaderTest, FindsTheSessionCookie) {
    const CookieHeaderCase& c = GetParam();
    EXPECT_EQ(sessionCookieValue(c.header), c.value);
}

// An empty value gives nullopt, just as a missing cookie does, and the name has to match whole:
// x-zorivel-session has the same end but does not count.
INSTANTIATE_TEST_SUITE_P(
    Headers, CookieHeaderTest,
    ::testing::Values(
        CookieHeaderCase{"Absent", "", std::nullopt},
        CookieHeaderCase{"Alone", "zorivel-session=ab12", "ab12"},
        CookieHeaderCase{"AmongOthers", "a=1; zorivel-session=ab12; b=2", "ab12"},
        CookieHeaderCase{"FirstOfTwo", "zorivel-session=one; zorivel-session=two", "one"},
        CookieHeaderCase{"TrailingSpace", "zorivel-session=ab12 ; b=2", "ab12"},
        CookieHeaderCase{"EmptyValue", "zorivel-session=", std::nullopt},
        CookieHeaderCase{"OtherNameWithSameEnd", "x-zorivel-session=ab", std::nullopt},
        CookieHeaderCase{"OnlyAsValue", "a=zorivel-session=ab", std::nullopt}),
    [](const auto& row) { return row.param.name; });

TEST(SessionCookie, TheClientKeepsItAndSendsItBackWithEveryPage) {
    // A deck cookie's value as the server makes it: base64url characters.
    const std::string value = "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGQ";
    const std::string setCookie = sessionCookie(value);
    EXPECT_EQ(setCookie, "zorivel-session=" + value + "; Path=/");

    http::CookieJar jar;
    jar.store(setCookie, "127.0.0.1", "/saying/", 1'000);
    // Path=/ is what brings the cookie to "/" as well; without it the path would default to that
    // of /saying/.
    for (const char* target : {"/saying/", "/saying/?again", "/"}) {
        const std::string header = jar.cookieHeader("127.0.0.1", target, 1'000'000);
        EXPECT_EQ(sessionCookieValue(header), value) << target;
    }
    // The next answer's cookie replaces it.
    jar.store(sessionCookie("next"), "127.0.0.1", "/saying/", 2'000);
    // Comparing the whole header also shows that no second pair is left behind.
    EXPECT_EQ(jar.cookieHeader("127.0.0.1", "/saying/", 3'000), "zorivel-session=next");
}

}  // namespace
}  // namespace zorivel::sayings::pages

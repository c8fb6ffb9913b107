/*
 * Checks a cookie jar by feeding it Set-Cookie values as a server would send them and comparing
 * the Cookie header it builds for a later request. The table, expiry and host checks go through
 * one helper that fills a fresh jar each time, so no case sees another's cookies; the Secure and
 * size checks drive a jar directly. Time is passed in as a number, which lets expiry be tested
 * without waiting.
 */
#include "retrieval/http/cookie_jar.h"

#include <gtest/gtest.h>

#include "retrieval/http/client_options.h"

namespace zorivel::http {
namespace {

constexpr std::int64_t kNow = 2'000'000'000;
const char* const kTarget = "/saying/";

// Stores the values in list order at kNow, so a later one can replace or delete an earlier one,
// then asks for the header as of kNow + later. The TLS argument stays at its default, which stands
// for plain http.
std::string sentAfter(std::initializer_list<const char*> setCookies,
                      const char* setBy = "www.example.org", const char* sentTo = "www.example.org",
                      std::int64_t later = 0) {
    CookieJar jar;
    for (const char* c : setCookies)
        jar.store(c, setBy, kTarget, kNow);
    return jar.cookieHeader(sentTo, kTarget, kNow + later);
}

TEST(CookieJar, WhatGoesOutOnTheNextRequest) {
    struct Row {
        const char* name;
        std::initializer_list<const char*> set;
        std::string expected;
    };
    const Row rows[] = {
        {"root path", {"a=1; Path=/"}, "a=1"},
        {"no path takes the request's directory", {"a=1"}, "a=1"},
        {"quoted path", {"a=1; path=\"/saying\""}, "a=1"},
        {"path elsewhere", {"a=1; Path=/other/"}, ""},
        {"secure never over http", {"a=1; Path=/; Secure"}, ""},
        {"empty value kept back", {"a=; Path=/"}, ""},
        {"no name-value pair", {"justtext; Path=/"}, ""},
        {"comma does not split", {"a=1, b=2; Path=/"}, "a=1, b=2"},
        {"longest path first",
         {"a=1; Path=/", "b=2; Path=/saying/", "c=3; Path=/saying"},
         "b=2; c=3; a=1"},
        {"same name any case replaces", {"sid=1; Path=/", "SID=2; Path=/"}, "SID=2"},
        {"max-age 0 deletes", {"sid=1; Path=/", "sid=1; Path=/; Max-Age=0"}, ""},
        {"expires in the past deletes",
         {"sid=1; Path=/", "sid=1; Path=/; Expires=Thu, 01 Jan 1970 00:00:00 GMT"},
         ""},
        {"max-age wins over expires",
         {"a=1; Path=/; Expires=Thu, 01 Jan 1970 00:00:00 GMT; Max-Age=60"},
         "a=1"},
        {"bad max-age ignored", {"a=1; Path=/; Max-Age=soon"}, "a=1"},
        {"domain with leading dot", {"a=1; Path=/; Domain=.example.org"}, "a=1"},
        {"domain without dot", {"a=1; Path=/; Domain=Example.ORG"}, "a=1"},
        {"foreign domain refused", {"a=1; Path=/; Domain=evil.com"}, ""},
        {"suffix that is no domain refused", {"a=1; Path=/; Domain=ple.org"}, ""},
        {"subdomain of the host refused", {"a=1; Path=/; Domain=a.www.example.org"}, ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(sentAfter(row.set), row.expected) << row.name;
}

TEST(CookieJar, SecureCookiesGoOnlyOverTls) {
    CookieJar jar;
    jar.store("s=1; Path=/; Secure", "example.org", kTarget, kNow);
    jar.store("p=2; Path=/", "example.org", kTarget, kNow);
    EXPECT_EQ(jar.cookieHeader("example.org", kTarget, kNow, false), "p=2");
    // With paths of equal length the cookies keep the order in which they were stored.
    EXPECT_EQ(jar.cookieHeader("example.org", kTarget, kNow, true), "s=1; p=2");
}

TEST(CookieJar, ExpiryIsCheckedWhenSending) {
    // Max-Age=60 sets the expiry to kNow + 60, and that second itself already counts as expired.
    EXPECT_EQ(sentAfter({"a=1; Path=/; Max-Age=60"}, "h", "h", 59), "a=1");
    EXPECT_EQ(sentAfter({"a=1; Path=/; Max-Age=60"}, "h", "h", 60), "");
    EXPECT_EQ(sentAfter({"a=1; Path=/"}, "h", "h", 1'000'000'000), "a=1");
}

TEST(CookieJar, HostsACookieGoesTo) {
    // A host-only cookie goes back to its host alone; a domain cookie also to
    // the domain's subdomains, never to a host that merely ends alike.
    EXPECT_EQ(sentAfter({"a=1; Path=/"}, "example.org", "www.example.org"), "");
    EXPECT_EQ(sentAfter({"a=1; Path=/; Domain=example.org"}, "example.org", "www.example.org"),
              "a=1");
    EXPECT_EQ(sentAfter({"a=1; Path=/; Domain=example.org"}, "example.org", "badexample.org"), "");
    EXPECT_EQ(sentAfter({"a=1; Path=/"}, "127.0.0.1", "127.0.0.1"), "a=1");
    EXPECT_EQ(sentAfter({"a=1; Path=/; Domain=0.0.1"}, "127.0.0.1", "127.0.0.1"), "");
    EXPECT_EQ(sentAfter({"a=1; Path=/; Domain=127.0.0.1"}, "127.0.0.1", "127.0.0.1"), "a=1");
}

TEST(CookieJar, StoreIsBounded) {
    CookieJar jar;
    for (std::size_t i = 0; i < Limits::maxCookies * 3; ++i)
        jar.store("c" + std::to_string(i) + "=v; Path=/", "h", kTarget, kNow);
    EXPECT_EQ(jar.cookies().size(), Limits::maxCookies);
    jar.store("big=" + std::string(Limits::maxCookieBytes, 'x'), "h", kTarget, kNow);
    EXPECT_EQ(jar.cookies().size(), Limits::maxCookies);
}

TEST(CookieJar, DefaultPath) {
    EXPECT_EQ(defaultCookiePath("/saying/"), "/saying");
    EXPECT_EQ(defaultCookiePath("/saying"), "/");
    // The query has to be cut off before the last slash is looked for, or the slash in x=/y would
    // be taken as the end of the directory.
    EXPECT_EQ(defaultCookiePath("/a/b/c?x=/y"), "/a/b");
    EXPECT_EQ(defaultCookiePath(""), "/");
}

}  // namespace
}  // namespace zorivel::http

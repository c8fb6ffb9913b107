/*
 * Tests the decision made on a request's head, without a socket or a server: RequestFacts go into
 * screenRequest together with a body cap, and a Verdict comes out. Each row starts from the
 * acceptable request of get() and changes only what it is about, so a different verdict can be put
 * down to that change. Where a request breaks several rules, the expected verdict fixes which one
 * wins.
 */
#include "server/request_screen.h"

#include <gtest/gtest.h>

#include <ostream>

namespace zorivel::sayings {
namespace {

// Small enough to test the edge exactly: a length of 100 passes and 101 is too large.
constexpr std::uint64_t kCap = 100;

RequestFacts get() {
    RequestFacts facts;
    facts.method = "GET";
    facts.path = "/saying/";
    facts.version = "HTTP/1.1";
    facts.hostFields = 1;
    return facts;
}

// Applies the change to a fresh copy, so rows cannot affect each other. The lambda has to take its
// argument by reference, or the change would be lost.
template <typename Change>
RequestFacts with(Change change) {
    RequestFacts facts = get();
    change(facts);
    return facts;
}

struct ScreenCase {
    const char* name;
    RequestFacts facts;
    Verdict verdict;
    friend void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }
};

class RequestScreenTest : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(RequestScreenTest, Verdict) {
    EXPECT_EQ(screenRequest(GetParam().facts, kCap), GetParam().verdict);
}

// A Host field is required for HTTP/1.1 but not for HTTP/1.0, while two are refused.
// UnreadableLength counts a Content-Length field but leaves contentLength unset, which must not
// pass for a request without a body.
INSTANTIATE_TEST_SUITE_P(
    Requests, RequestScreenTest,
    ::testing::Values(
        ScreenCase{"Page", get(), Verdict::SayingPage},
        ScreenCase{"Head", with([](auto& f) { f.method = "HEAD"; }), Verdict::SayingPage},
        ScreenCase{"OtherPath", with([](auto& f) { f.path = "/saying"; }), Verdict::NotFound},
        ScreenCase{"Post", with([](auto& f) { f.method = "POST"; }), Verdict::MethodNotAllowed},
        ScreenCase{"Http10WithoutHost", with([](auto& f) {
                       f.version = "HTTP/1.0";
                       f.hostFields = 0;
                   }),
                   Verdict::SayingPage},
        ScreenCase{"Http11WithoutHost", with([](auto& f) { f.hostFields = 0; }),
                   Verdict::BadRequest},
        ScreenCase{"TwoHosts", with([](auto& f) { f.hostFields = 2; }), Verdict::BadRequest},
        ScreenCase{"OtherVersion", with([](auto& f) { f.version = "HTTP/1.2"; }),
                   Verdict::BadRequest},
        ScreenCase{"MalformedField", with([](auto& f) { f.malformedField = true; }),
                   Verdict::BadRequest},
        // Refused before the method: the framing is in doubt, not the ask.
        ScreenCase{"PostWithBothLengths", with([](auto& f) {
                       f.method = "POST";
                       f.contentLengthFields = 1;
                       f.contentLength = 3;
                       f.transferEncodingFields = 1;
                   }),
                   Verdict::BadRequest},
        ScreenCase{"TwoLengths", with([](auto& f) {
                       f.contentLengthFields = 2;
                       f.contentLength = 3;
                   }),
                   Verdict::BadRequest},
        ScreenCase{"UnreadableLength", with([](auto& f) { f.contentLengthFields = 1; }),
                   Verdict::BadRequest},
        ScreenCase{"ChunkedInHttp10", with([](auto& f) {
                       // HTTP/1.0 is accepted in an earlier row, so here it is the
                       // Transfer-Encoding together with that version that is refused.
                       f.version = "HTTP/1.0";
                       f.transferEncodingFields = 1;
                   }),
                   Verdict::BadRequest},
        ScreenCase{"BodyAtTheCap", with([](auto& f) {
                       f.contentLengthFields = 1;
                       f.contentLength = kCap;
                   }),
                   Verdict::SayingPage},
        ScreenCase{"BodyOverTheCap", with([](auto& f) {
                       f.contentLengthFields = 1;
                       f.contentLength = kCap + 1;
                   }),
                   Verdict::BodyTooLarge}),
    [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace zorivel::sayings

// The whole press against a server that cuts the connection after k bytes of
// its answer, for every k from nothing to the whole answer. Each press ends
// with exactly the right saying or with a failure and an empty box, never
// with part of a page; and the next press on the same client shows the next
// saying.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>

#include "retrieval/http/http_client.h"
#include "retrieval/plain_text_box.h"
#include "retrieval/press.h"
#include "tests/support/saying_page.h"
#include "tests/support/scripted_server.h"

namespace zorivel::testing {
namespace {

using namespace std::chrono_literals;

enum class Framing { contentLength, chunked, untilClose };

struct Shape {
    const char* name;
    std::string answer;
    Framing framing;
    bool isPage;         // a 2xx answer that carries the saying page
    std::string cookie;  // the Cookie the next request carries once the header is read
    friend void PrintTo(const Shape& s, std::ostream* os) { *os << s.name; }
};

const std::string kPage = sayingPage(kFirstSaying, kFirstAuthor);

std::string chunked(const std::string& body) {
    std::string out =
        "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n";
    char size[16];
    for (std::size_t at = 0; at < body.size(); at += 100) {
        const std::string piece = body.substr(at, 100);
        std::snprintf(size, sizeof size, "%zx", piece.size());
        out += size;
        out += at == 0 ? ";first\r\n" : "\r\n";
        out += piece + "\r\n";
    }
    return out + "0\r\nX-Trailer: done\r\n\r\n";
}

std::vector<Shape> shapes() {
    const std::string error = "<html><body>Internal error</body></html>";
    return {
        {"ContentLength", okResponse(kPage, "Content-Type: text/html\r\n"), Framing::contentLength,
         true, ""},
        {"Chunked", chunked(kPage), Framing::chunked, true, ""},
        {"UntilClose", "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n" + kPage,
         Framing::untilClose, true, ""},
        {"WithCookie", okResponse(kPage, "Set-Cookie: sid=42; Path=/\r\n"), Framing::contentLength,
         true, "sid=42"},
        {"ServerError",
         "HTTP/1.1 500 Internal Server Error\r\nContent-Length: " + std::to_string(error.size()) +
             "\r\n\r\n" + error,
         Framing::contentLength, false, ""},
    };
}

http::ClientOptions shortLimits() {
    http::ClientOptions o;
    o.connectTimeout = 2s;
    o.readTimeout = 2s;
    o.errorBodyTimeout = 2s;
    o.requestTimeout = 5s;
    return o;
}

// What the box should hold after the first press; none for a failure.
std::optional<std::string> expectedBox(const Shape& shape, std::size_t k) {
    const std::size_t headEnd = shape.answer.find("\r\n\r\n") + 4;
    if (!shape.isPage)
        return std::nullopt;
    if (shape.framing != Framing::untilClose)
        return k == shape.answer.size() ? std::optional(shownSaying(kFirstSaying, kFirstAuthor))
                                        : std::nullopt;
    // Here the close ends the body: a cut after the head delivers a shorter
    // page, which shows whatever its spans yield.
    if (k < headEnd)
        return std::nullopt;
    PlainTextBox box;
    const std::string page = shape.answer.substr(headEnd, k - headEnd);
    if (press(box, [&] { return page; }))
        return std::nullopt;
    return box.utf8Text();
}

class FaultSweep : public ::testing::TestWithParam<Shape> {};

TEST_P(FaultSweep, EveryCutEndsInTheRightSayingOrAFailureAndTheNextPressWorks) {
    const Shape& shape = GetParam();
    const std::string next = okResponse(sayingPage(kSecondSaying, kSecondAuthor));
    const std::size_t cookieEnd =
        shape.cookie.empty() ? 0 : shape.answer.find("\r\n", shape.answer.find("Set-Cookie")) + 2;

    for (std::size_t k = 0; k <= shape.answer.size(); ++k) {
        SCOPED_TRACE("cut after " + std::to_string(k) + " of " +
                     std::to_string(shape.answer.size()) + " bytes");
        // A whole answer that keeps the connection is followed on it by the
        // next one, as a real server would do.
        const bool whole = k == shape.answer.size();
        const bool keeps = whole && shape.framing != Framing::untilClose;
        Script first = Script().awaitRequest().send(shape.answer.substr(0, k));
        if (keeps)
            first.awaitRequest().send(next);
        ScriptedServer server({first, Script().awaitRequest().send(next)});
        http::HttpClient client(shortLimits());
        PlainTextBox box;

        const auto error = press(box, [&] { return client.get(server.url()); });
        const std::optional<std::string> expected = expectedBox(shape, k);
        EXPECT_EQ(error.has_value(), !expected.has_value()) << error.value_or("");
        EXPECT_EQ(box.utf8Text(), expected.value_or(""));

        const auto again = press(box, [&] { return client.get(server.url()); });
        EXPECT_EQ(again, std::nullopt);
        EXPECT_EQ(box.utf8Text(), shownSaying(kSecondSaying, kSecondAuthor));
        EXPECT_EQ(server.connectionCount(), keeps ? 1 : 2);
        // Cookies of a failed answer are kept too, once their line is read.
        if (!shape.cookie.empty()) {
            const auto requests = server.requests();
            ASSERT_EQ(requests.size(), 2u);
            const bool sent =
                requests[1].find("Cookie: " + shape.cookie + "\r\n") != std::string::npos;
            EXPECT_EQ(sent, k >= cookieEnd);
        }
        if (::testing::Test::HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, FaultSweep, ::testing::ValuesIn(shapes()),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace zorivel::testing

/*
 * Runs a real HttpClient against scripted servers on the loopback address and checks what it
 * sends, returns and reports. Each script plays one connection, in order, so the number of scripts
 * and the connection count together show whether a connection was kept or replaced. Failures are
 * compared by parts of their error text. Tests that cancel run get() on a second thread and wait
 * until the server has seen the request, or the connection attempt, before they act.
 */
#include "retrieval/http/http_client.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <future>
#include <thread>

#include "tests/support/eventually.h"
#include "tests/support/full_listener.h"
#include "tests/support/scripted_server.h"

namespace zorivel::testing {
namespace {

using namespace std::chrono_literals;
using http::HttpClient;
using http::HttpError;

// The read limit restarts with new data while the request limit covers the whole get(), so
// readTimeout has to stay well below requestTimeout for a test to tell which of them ended a
// request.
http::ClientOptions shortLimits() {
    http::ClientOptions o;
    o.connectTimeout = 2s;
    o.readTimeout = 300ms;
    o.errorBodyTimeout = 200ms;
    o.requestTimeout = 3s;
    return o;
}

// The bytes expected on the wire, compared as a whole, so header order and spelling count too. The
// Cookie line comes last, and only when there is something to send.
std::string request(std::uint16_t port, std::string_view cookie = {}) {
    std::string r =
        "GET /saying/ HTTP/1.1\r\n"
        "Content-Type: text/html\r\n"
        "Host: 127.0.0.1:" +
        std::to_string(port) +
        "\r\n"
        "Accept: text/html, */*\r\n"
        "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
    if (!cookie.empty())
        r += "Cookie: " + std::string(cookie) + "\r\n";
    return r + "\r\n";
}

// The error text of a failed get, or "" when it returned a page.
std::string failure(HttpClient& client, const std::string& url) {
    // Only HttpError is turned into text; an exception of an unrelated type passes through and
    // fails the calling test. The page itself is dropped, so use get() directly where its content
    // matters.
    try {
        client.get(url);
        return "";
    } catch (const HttpError& e) {
        return e.what();
    }
}

TEST(HttpClient, SendsExactBytesKeepsTheConnectionAndReturnsCookies) {
    const std::string longValue(2000, 'v');  // one line, however long
    // Both answers belong to one script and so to one connection: a client that reconnected for
    // the second page would find no script for it. The cookie from the first answer must come back
    // in the second request, unfolded despite its 2000 characters.
    ScriptedServer server(
        {Script()
             .awaitRequest()
             .send(okResponse("first", "Set-Cookie: sid=" + longValue + "; Path=/\r\n"))
             .awaitRequest()
             .send(okResponse("second"))});
    HttpClient client(shortLimits());
    EXPECT_EQ(client.get(server.url()), "first");
    EXPECT_EQ(client.get(server.url()), "second");
    EXPECT_EQ(server.connectionCount(), 1);
    EXPECT_EQ(server.requests(),
              (std::vector<std::string>{request(server.port()),
                                        request(server.port(), "sid=" + longValue)}));
}

TEST(HttpClient, AnswersThatAreNotPages) {
    struct Row {
        const char* name;
        std::string answer;
        std::string error;
    };
    // A Location header makes even a 200 a redirect failure. The 304 has no Content-Length, so the
    // client must know that this status carries no body, or it would wait for one and lose the
    // connection.
    const Row rows[] = {
        {"moved", "HTTP/1.1 301 Moved\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n",
         "redirect (status 301) to \"/x\" is not followed"},
        {"found", "HTTP/1.1 302 Found\r\nLocation: /y\r\nContent-Length: 0\r\n\r\n", "status 302"},
        {"not modified", "HTTP/1.1 304 Not Modified\r\n\r\n",
         "answered \"HTTP/1.1 304 Not Modified\""},
        {"200 with a Location", "HTTP/1.1 200 OK\r\nLocation: /z\r\nContent-Length: 2\r\n\r\nok",
         "redirect (status 200)"},
        {"not found", "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone",
         "answered \"HTTP/1.1 404 Not Found\""},
        {"server error", "HTTP/1.1 500 Oops\r\nContent-Length: 3\r\n\r\nbad", "500 Oops"},
        {"unreadable status", "HTTP/1.1 OK\r\nContent-Length: 0\r\n\r\n", "unreadable status line"},
    };
    for (const Row& row : rows) {
        // The page follows on the same connection as the failure. Any byte of an error body left
        // unread would be taken for the start of this second answer.
        ScriptedServer server(
            {Script().awaitRequest().send(row.answer).awaitRequest().send(okResponse("page"))});
        HttpClient client(shortLimits());
        const std::string error = failure(client, server.url());
        EXPECT_NE(error.find(row.error), std::string::npos) << row.name << ": " << error;
        EXPECT_NE(error.find("127.0.0.1:"), std::string::npos) << row.name << ": " << error;
        // The failure was read to its end, so the connection serves the next press.
        EXPECT_EQ(client.get(server.url()), "page") << row.name;
        EXPECT_EQ(server.connectionCount(), 1) << row.name;
    }
}

// Interim answers are read past with their cookies; a 101 is the answer,
// a failure, and its connection is not used again.
TEST(HttpClient, InterimAnswersAreReadPastAndSwitchingProtocolsFails) {
    // The stall after the 101 keeps the server's side open, so it is the client that has to give
    // the connection up. The second script then serves the third request.
    ScriptedServer server(
        {Script()
             .awaitRequest()
             .send("HTTP/1.1 103 Early Hints\r\nSet-Cookie: hint=1; Path=/\r\n\r\n"
                   "HTTP/1.1 102 Processing\r\n\r\n" +
                   okResponse("page"))
             .awaitRequest()
             .send("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n")
             .stall(),
         Script().awaitRequest().send(okResponse("again"))});
    HttpClient client(shortLimits());
    EXPECT_EQ(client.get(server.url()), "page");
    EXPECT_NE(failure(client, server.url()).find("answered \"HTTP/1.1 101 Switching Protocols\""),
              std::string::npos);
    EXPECT_EQ(client.get(server.url()), "again");
    EXPECT_EQ(server.connectionCount(), 2);
    // Stops the test here if a request is absent, because the next line indexes the list.
    ASSERT_EQ(server.requests().size(), 3u);
    EXPECT_EQ(server.requests()[1], request(server.port(), "hint=1"));
}

TEST(HttpClient, EmptyBodies) {
    // The 204 has neither a length nor a close to mark its end. A client that read on for a body
    // would run into the read time-out instead of returning an empty page.
    ScriptedServer server({Script()
                               .awaitRequest()
                               .send("HTTP/1.1 204 No Content\r\n\r\n")
                               .awaitRequest()
                               .send(okResponse(""))});
    HttpClient client(shortLimits());
    EXPECT_EQ(client.get(server.url()), "");
    EXPECT_EQ(client.get(server.url()), "");
}

TEST(HttpClient, ReconnectsWhenTheAnswerOrTheServerEndsTheConnection) {
    struct Row {
        const char* name;
        Script first;
    };
    // A script that runs out closes its connection, while stall() holds it open. In the rows that
    // stall, the client must therefore decide by itself not to reuse the connection, either
    // because of the header or because of bytes that belong to no request.
    const Row rows[] = {
        {"Connection: close",
         Script().awaitRequest().send(okResponse("1", "Connection: close\r\n")).stall()},
        {"closed while idle", Script().awaitRequest().send(okResponse("1"))},
        {"wrote while idle", Script()
                                 .awaitRequest()
                                 .send(okResponse("1"))
                                 .pause(50ms)
                                 .send("HTTP/1.1 200 OK\r\n")
                                 .stall()},
        {"bytes after the answer",
         Script().awaitRequest().send(okResponse("1") + "HTTP/1.1 200 OK\r\n").stall()},
        {"body until close", Script().awaitRequest().send("HTTP/1.1 200 OK\r\n\r\n1")},
    };
    for (const Row& row : rows) {
        ScriptedServer server({row.first, Script().awaitRequest().send(okResponse("2"))});
        HttpClient client(shortLimits());
        EXPECT_EQ(client.get(server.url()), "1") << row.name;
        // The "wrote while idle" row sends its stray bytes after 50 ms, so the wait must stay
        // clearly longer than that pause.
        std::this_thread::sleep_for(150ms);  // let the server's close or stray bytes arrive
        EXPECT_EQ(client.get(server.url()), "2") << row.name;
        EXPECT_EQ(server.connectionCount(), 2) << row.name;
    }
}

TEST(HttpClient, ConnectionFailures) {
    HttpClient client(shortLimits());
    // The server is destroyed when the lambda returns, which leaves a URL whose port nobody
    // listens on any more.
    const std::string refused = [] {
        ScriptedServer gone({});
        return gone.url();
    }();
    EXPECT_NE(failure(client, refused).find("cannot connect to 127.0.0.1:"), std::string::npos);
    // The .invalid domain is reserved and never resolves, whatever the network of the test
    // machine.
    EXPECT_NE(failure(client, "http://no-such-host.invalid/saying/")
                  .find("cannot resolve host no-such-host.invalid"),
              std::string::npos);
    EXPECT_THROW(client.get("ftp://example.org/"), HttpError);
}

TEST(HttpClient, ConnectionSetUpIsBoundedAndCancellable) {
    FullListener listener;
    auto limits = shortLimits();
    // Lowered from 2 s so that the connect limit runs out first, well before the 3 s for the whole
    // request.
    limits.connectTimeout = 300ms;
    HttpClient client(limits);
    EXPECT_NE(failure(client, listener.url()).find("took longer than 300 ms"), std::string::npos);

    HttpClient patient;
    // The future of std::async waits in its destructor for the thread to finish. Being declared
    // after the client and the listener, it is destroyed before them, so the references in the
    // lambda stay valid even when an ASSERT leaves the test early.
    auto result = std::async(std::launch::async, [&] { return failure(patient, listener.url()); });
    ASSERT_TRUE(eventually([&] { return listener.someoneConnecting(); }, 5s));
    patient.cancel();
    ASSERT_EQ(result.wait_for(1s), std::future_status::ready);
    EXPECT_EQ(result.get(), "request cancelled");
}

TEST(HttpClient, CutShortAnswersFailAndTheNextRequestConnectsAnew) {
    const std::string whole = okResponse("0123456789");
    // Cut 0 closes without a single byte, and the last cut ends the body after 012345. The second
    // script holds the full answer, so a client that quietly retried would return a page and miss
    // the expected failure.
    for (std::size_t cut : {std::size_t{0}, std::size_t{10}, whole.size() - 4}) {
        ScriptedServer server({Script().awaitRequest().send(whole.substr(0, cut)),
                               Script().awaitRequest().send(whole)});
        HttpClient client(shortLimits());
        EXPECT_NE(failure(client, server.url()), "") << "cut at " << cut;
        EXPECT_EQ(client.get(server.url()), "0123456789");
    }
}

TEST(HttpClient, TimeLimits) {
    struct Row {
        const char* name;
        Script script;
        std::string error;
    };
    // The trickle sends 119 bytes one at a time, 40 ms apart, about 4.8 s in all. Each gap is far
    // below the 300 ms read limit, so only the limit on the whole request can end it.
    const Row rows[] = {
        {"silent server", Script().awaitRequest().stall(), "read time-out"},
        {"error body stalls",
         Script().awaitRequest().send("HTTP/1.1 500 X\r\nContent-Length: 9\r\n\r\nab").stall(),
         "no data from 127.0.0.1:"},
        {"trickle",
         Script().awaitRequest().send("HTTP/1.1 200 OK\r\n\r\n" + std::string(100, 'x'), 1, 40ms),
         "took too long"},
    };
    for (const Row& row : rows) {
        ScriptedServer server({row.script});
        auto limits = shortLimits();
        // The usual 3 s would let the trickle run past the 2 s bound checked below.
        limits.requestTimeout = 1s;
        HttpClient client(limits);
        const auto start = std::chrono::steady_clock::now();
        const std::string error = failure(client, server.url());
        EXPECT_NE(error.find(row.error), std::string::npos) << row.name << ": " << error;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << row.name;
    }
}

TEST(HttpClient, CancelWakesTheRunningRequest) {
    const std::pair<const char*, void (HttpClient::*)()> ways[] = {
        {"cancel", &HttpClient::cancel}, {"cancelRunning", &HttpClient::cancelRunning}};
    for (const auto& [name, cancel] : ways) {
        ScriptedServer server({Script().awaitRequest().stall()});
        http::ClientOptions patient;  // the default limits: only the cancel can end it soon
        HttpClient client(patient);
        auto result = std::async(std::launch::async, [&] { return failure(client, server.url()); });
        // The request must have reached the server first: cancelRunning() does nothing when no
        // request is running, and an early cancel() would end the get() before there was a wait to
        // wake.
        ASSERT_TRUE(eventually([&] { return !server.requests().empty(); }, 5s)) << name;
        (client.*cancel)();
        ASSERT_EQ(result.wait_for(1s), std::future_status::ready) << name;
        EXPECT_EQ(result.get(), "request cancelled") << name;
    }
}

TEST(HttpClient, RequestAfterACancelRunsNormally) {
    // The cancel's wake-up must not linger into the next request.
    ScriptedServer server({Script().awaitRequest().stall(),
                           Script().awaitRequest().send(okResponse("after the cancel"))});
    HttpClient client(shortLimits());
    auto first = std::async(std::launch::async, [&] { return failure(client, server.url()); });
    ASSERT_TRUE(eventually([&] { return !server.requests().empty(); }, 5s));
    client.cancel();
    EXPECT_EQ(first.get(), "request cancelled");
    // This relies on first.get() above having returned, since a get() that overlaps another is
    // refused. It needs the second script because the cancelled connection still owes an answer.
    EXPECT_EQ(client.get(server.url()), "after the cancel");
}

// An owner may cancel just after handing a get() to another thread, before
// it has started: that get() ends at once, without a connection, and only it.
TEST(HttpClient, ACancelBeforeTheRequestEndsItAsItStarts) {
    ScriptedServer server({Script().awaitRequest().send(okResponse("the next one"))});
    HttpClient client(shortLimits());
    // With nothing running, cancel() is remembered and used up by the next get(). That is how it
    // differs from cancelRunning(), which leaves no trace between requests.
    client.cancel();
    EXPECT_EQ(failure(client, server.url()), "request cancelled");
    EXPECT_EQ(server.connectionCount(), 0);
    EXPECT_EQ(client.get(server.url()), "the next one");
}

// A cancel for a request that has already ended, as a work handler run late
// sends it, leaves the next request alone.
TEST(HttpClient, CancelRunningBetweenRequestsChangesNothing) {
    ScriptedServer server({Script()
                               .awaitRequest()
                               .send(okResponse("first"))
                               .awaitRequest()
                               .send(okResponse("second"))});
    HttpClient client(shortLimits());
    EXPECT_EQ(client.get(server.url()), "first");
    client.cancelRunning();
    EXPECT_EQ(client.get(server.url()), "second");
}

// The second get() is refused at once and must not disturb the first, which is still there to be
// cancelled afterwards. The stalled request lasts only for the 300 ms read limit, so the overlap
// and the cancel have to fall within that time.
TEST(HttpClient, OneRequestAtATime) {
    ScriptedServer server({Script().awaitRequest().stall()});
    HttpClient client(shortLimits());
    auto first = std::async(std::launch::async, [&] { return failure(client, server.url()); });
    ASSERT_TRUE(eventually([&] { return !server.requests().empty(); }, 5s));
    EXPECT_NE(failure(client, server.url()).find("already running"), std::string::npos);
    client.cancel();
    EXPECT_EQ(first.get(), "request cancelled");
    EXPECT_EQ(server.connectionCount(), 1);
}

// The work events a client raises, as text.
struct WorkRecorder {
    // The handlers capture this, so the recorder must stay where it is and outlive the last get()
    // made while they are set.
    explicit WorkRecorder(HttpClient& client) {
        client.setWorkHandlers({
            [this](std::int64_t max) { events.push_back("begin " + std::to_string(max)); },
            [this](std::int64_t n) { events.push_back(std::to_string(n)); },
            [this] { events.push_back("end"); },
        });
    }
    std::vector<std::string> events;
};

TEST(HttpClient, WorkEventsComeFromInsideGet) {
    ScriptedServer server({Script().awaitRequest().send(okResponse("hello"))});
    HttpClient client(shortLimits());
    const WorkRecorder work(client);
    EXPECT_EQ(client.get(server.url()), "hello");
    EXPECT_EQ(work.events, (std::vector<std::string>{"begin 5", "5", "end"}));
}

// A run of work that a failure cuts off is ended all the same, after what
// was read before the failure has been reported.
TEST(HttpClient, FailureEndsTheOpenWork) {
    // A chunked answer has no total length, so begin reports the size of the chunk, 5. Three of
    // its bytes arrive before the script ends and closes the connection, which gives "3" and then
    // "end".
    ScriptedServer server(
        {Script().awaitRequest().send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                      "5\r\nhel")});
    HttpClient client(shortLimits());
    const WorkRecorder work(client);
    EXPECT_NE(failure(client, server.url()).find("inside the chunked body"), std::string::npos);
    EXPECT_EQ(work.events, (std::vector<std::string>{"begin 5", "3", "end"}));
}

TEST(HttpClient, HandlerErrorEndsTheRequest) {
    ScriptedServer server({Script().awaitRequest().send(okResponse("hello")),
                           Script().awaitRequest().send(okResponse("again"))});
    HttpClient client(shortLimits());
    HttpClient::WorkHandlers failing;
    // Thrown inside get(), the exception reaches the caller. The body is then not read to its end,
    // so the next request needs a new connection and thus the second script.
    failing.begin = [](std::int64_t) {
        throw std::runtime_error("TsProgressBar property out of range");
    };
    client.setWorkHandlers(failing);
    EXPECT_THROW(client.get(server.url()), std::runtime_error);
    // Empty handlers switch the reporting off; the client has to skip them, as calling an empty
    // std::function would throw.
    client.setWorkHandlers({});
    EXPECT_EQ(client.get(server.url()), "again");
}

}  // namespace
}  // namespace zorivel::testing

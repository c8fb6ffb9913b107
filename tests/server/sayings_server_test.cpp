/*
 * Runs the real server program as a child process and checks it from outside: the pages it serves,
 * the cookies it hands out, its messages on standard error and its exit status. Tests that need a
 * running server wait for its listening line, which gives the port, then talk through
 * RawConnection and end it with a signal. Tests of a refused start skip that and wait for the
 * exit. Files a test needs are written to the temporary directory before the server starts and
 * removed at the end.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "raw_http.h"
#include "retrieval/saying.h"
#include "server/collections/sayings_collection.h"
#include "server/deck/deck_cookie.h"
#include "server/deck/deck_key.h"
#include "server/pages/session_cookie.h"
#include "tests/support/child_process.h"

namespace zorivel::sayings {
namespace {

using namespace std::chrono_literals;
using zorivel::testing::ChildProcess;

// Limits that only stop a hung run; nothing here is timed.
constexpr auto kPatience = 20s;

// A multimap, so that a repeated field such as Set-Cookie can be counted. Lookups are
// case-sensitive and need the server's own spelling.
struct Response {
    std::string statusLine;
    std::multimap<std::string, std::string> headers;
    std::string body;
};

// One TCP connection to the server speaking just enough HTTP/1.1 by hand.
class RawConnection {
public:
    // Does not report a failure by itself: a test must check connected() before it calls get().
    explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ =
            fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawConnection() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // A copy would close the same descriptor a second time.
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return connected_; }

    // Sends one request and takes exactly one response off the connection, so calls can follow
    // each other on it. Each line in extraHeaders must bring its own CRLF, because the blank line
    // that ends the head is added right after it. The result is empty when sending fails, when the
    // server closes or stays silent too long, or when the response has no Content-Length.
    std::optional<Response> get(const std::string& path, const std::string& extraHeaders = "") {
        const std::string request =
            "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders + "\r\n";
        if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(request.size())) {
            return std::nullopt;
        }
        std::size_t headerEnd;
        // The end of the head may be split between two reads, so the search covers everything
        // pending each time.
        while ((headerEnd = pending_.find("\r\n\r\n")) == std::string::npos) {
            if (!receive()) {
                return std::nullopt;
            }
        }
        Response response;
        std::size_t lineStart = 0;
        for (bool first = true; lineStart < headerEnd; first = false) {
            const std::size_t lineEnd = pending_.find("\r\n", lineStart);
            const std::string line = pending_.substr(lineStart, lineEnd - lineStart);
            lineStart = lineEnd + 2;
            if (first) {
                response.statusLine = line;
            } else if (const auto colon = line.find(':'); colon != std::string::npos) {
                response.headers.emplace(line.substr(0, colon),
                                         line.substr(line.find_first_not_of(' ', colon + 1)));
            }
        }
        // Drops the head and its blank line, so that pending_ now starts with the body.
        pending_.erase(0, headerEnd + 4);
        const auto length = response.headers.find("Content-Length");
        // On a connection that stays open, the length is the only sign this reader has of where
        // the body ends.
        if (length == response.headers.end()) {
            return std::nullopt;
        }
        const auto bodySize = std::stoul(length->second);
        while (pending_.size() < bodySize) {
            if (!receive()) {
                return std::nullopt;
            }
        }
        response.body = pending_.substr(0, bodySize);
        // Bytes past the body belong to the next response and stay for the next call.
        pending_.erase(0, bodySize);
        return response;
    }

private:
    // Waits up to 20 seconds for more bytes and appends them to pending_. A timeout, a close and
    // an error all give false.
    bool receive() {
        pollfd entry{fd_, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(std::chrono::milliseconds(kPatience).count())) <=
            0) {
            return false;
        }
        char buffer[8192];
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
        if (got <= 0) {
            return false;
        }
        pending_.append(buffer, static_cast<std::size_t>(got));
        return true;
    }

    int fd_;
    bool connected_ = false;
    // Bytes received but not yet handed out; it carries over from one get() to the next.
    std::string pending_;
};

// Follows one client through its visit: a first page without a cookie, a path that does not exist,
// and a second page with the cookie from the first. The connection is still open when SIGTERM is
// sent, so the server must be able to stop without waiting for its client to leave.
TEST(SayingsServer, ServesSayingsOnOneConnectionWithASessionAndStopsOnSigterm) {
    ChildProcess server(
        {ZORIVEL_SAYINGS_BINARY, "--port", "0", "--sayings", ZORIVEL_BUNDLED_SAYINGS});
    const int port = testing::waitForListening(server);
    ASSERT_GT(port, 0);
    RawConnection connection(port);
    ASSERT_TRUE(connection.connected());

    const auto first = connection.get("/saying/");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(first->headers.count("Content-Length"), 1u);
    EXPECT_EQ(first->headers.find("Content-Type")->second, "text/html; charset=utf-8");
    const auto cookie = first->headers.find("Set-Cookie");
    ASSERT_NE(cookie, first->headers.end());
    // 34 base64url characters without padding hold 25 bytes: 32 characters for 24 bytes and 2 more
    // for the last one.
    EXPECT_TRUE(
        std::regex_match(cookie->second, std::regex("zorivel-session=[A-Za-z0-9_-]{34}; Path=/")))
        << cookie->second;
    const SayingSpans spans = cutSaying(first->body);
    const auto collection =
        collections::loadCollections(std::vector<std::filesystem::path>{ZORIVEL_BUNDLED_SAYINGS});
    // The spans are compared as they stand in the HTML, which works because the bundled texts need
    // no escaping.
    EXPECT_NE(
        std::find(collection.begin(), collection.end(),
                  collections::SayingEntry{std::string(spans.saying), std::string(spans.author)}),
        collection.end())
        << first->body;

    // The same connection again: kept alive; only the page deals, and its
    // answer moves the session cookie on.
    const std::string session = "Cookie: " + cookie->second.substr(0, cookie->second.find(';'));
    const auto other = connection.get("/other", session + "\r\n");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->statusLine, "HTTP/1.1 404 Not Found");
    EXPECT_EQ(other->headers.count("Set-Cookie"), 0u);

    // Sends the first cookie again, which is still the current one because the 404 set none.
    const auto again = connection.get("/saying/", session + "\r\n");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->statusLine, "HTTP/1.1 200 OK");
    ASSERT_EQ(again->headers.count("Set-Cookie"), 1u);
    EXPECT_NE(again->headers.find("Set-Cookie")->second, cookie->second);
    EXPECT_NE(again->body, first->body);

    server.sendSignal(SIGTERM);
    EXPECT_EQ(server.waitForExit(kPatience), 0);
}

// A process of several threads grows its descriptor table inside accept(2),
// where each doubling waits out an RCU grace period with every connection of
// that loop: the server grows it once, at start, for all the caps admit.
TEST(SayingsServer, HoldsRoomForEveryAdmittedConnectionFromTheStart) {
    ChildProcess server({ZORIVEL_SAYINGS_BINARY, "--port", "0", "--sayings",
                         ZORIVEL_BUNDLED_SAYINGS, "--max-connections", "1000"});
    ASSERT_GT(testing::waitForListening(server), 0);
    const std::string proc = "/proc/" + std::to_string(server.pid());
    // The table's size, and the limit the server runs under (raised by it to
    // the hard one), which caps that room.
    long tableSize = 0;
    // Linux gives the number of slots in the descriptor table on the line "FDSize:", whose label
    // is 7 characters long.
    std::ifstream status(proc + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("FDSize:", 0) == 0) {
            tableSize = std::stol(line.substr(7));
        }
    }
    long openFiles = 0;
    std::ifstream limits(proc + "/limits");
    for (std::string line; std::getline(limits, line);) {
        if (line.rfind("Max open files", 0) == 0) {
            // The first number on the line is the soft limit, the one in force; the hard limit
            // follows it.
            openFiles = std::stol(line.substr(line.find_first_of("0123456789")));
        }
    }
    // Without this check, a limit that could not be read would stay 0, the minimum below would be
    // 0 too, and any table size would pass.
    ASSERT_GT(openFiles, 0);
    // With a limit of 4096 the table must hold at least 1000 descriptors; with a limit of 512,
    // only 512 can be asked for.
    EXPECT_GE(tableSize, std::min(1000L, openFiles));
    server.sendSignal(SIGTERM);
    EXPECT_EQ(server.waitForExit(kPatience), 0);
}

// The entry it cannot show is left out, so the page is the other one's.
TEST(SayingsServer, ServesAFortuneSayingOnOneLineAndWarnsOfTheEntryLeftOut) {
    // The process id keeps test runs side by side from sharing a file. The leading colons are
    // needed: inside this namespace, plain testing names zorivel::sayings::testing and not the
    // GoogleTest one.
    const auto file =
        std::filesystem::path(::testing::TempDir()) / ("fortune-" + std::to_string(::getpid()));
    std::ofstream(file, std::ios::binary)
        << "%\nУтро вечера\n\tмудренее.\n%\nBroken \xE2\x80 text\n%\n";
    ChildProcess server({ZORIVEL_SAYINGS_BINARY, "--port", "0", "--sayings", file.string()});
    const int port = testing::waitForListening(server);
    ASSERT_GT(port, 0);
    RawConnection connection(port);
    ASSERT_TRUE(connection.connected());

    const auto page = connection.get("/saying/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->statusLine, "HTTP/1.1 200 OK");
    const SayingSpans spans = cutSaying(page->body);
    // The line break and the tab after it become a single space.
    EXPECT_EQ(spans.saying, "Утро вечера мудренее.");
    EXPECT_EQ(spans.author, "");

    server.sendSignal(SIGTERM);
    EXPECT_EQ(server.waitForExit(kPatience), 0);
    // Before the log of what it serves.
    const std::string errors = server.readErrors();
    // Takes the first line with its newline. If there were no newline, npos + 1 would wrap to 0
    // and the empty result would fail the comparison.
    EXPECT_EQ(
        errors.substr(0, errors.find('\n') + 1),
        "zorivel-sayings: " + file.string() + ": 1 of 2 entries skipped (line 5: invalid UTF-8)\n")
        << errors;
    std::filesystem::remove(file);
}

// The place in the deck that an answer's session cookie carries.
std::optional<DeckPlace> placeOf(const Response& response, const DeckKey& key) {
    const auto setCookie = response.headers.find("Set-Cookie");
    if (setCookie == response.headers.end()) {
        return std::nullopt;
    }
    // Cuts off the attributes. The name=value pair that is left has the form of a Cookie header,
    // so the server's own parser can read it.
    const std::string pair = setCookie->second.substr(0, setCookie->second.find(';'));
    const auto value = pages::sessionCookieValue(pair);
    const DeckCookieReading reading = decodeDeckCookie(value.value_or(""), key.signing());
    // A cookie that does not decode under this key gives no place, so callers assert on the result
    // before using it.
    if (reading.outcome != DeckCookieReading::Outcome::Read) {
        return std::nullopt;
    }
    return reading.place;
}

// The test loads the same key file as the server, so it can read the places in the server's
// cookies and sign one itself. It first shows that a good cookie moves the deck on, then that each
// spoiled one still gets a normal page, but from a new deck.
TEST(SayingsServer, StartsANewDeckSilentlyForAForgedOrTruncatedCookie) {
    const auto keyFile =
        std::filesystem::path(::testing::TempDir()) / ("deck-key-" + std::to_string(::getpid()));
    std::ofstream(keyFile) << "5be0cd19137e21791f83d9ab9b05688c\n";
    ::chmod(keyFile.c_str(), 0600);
    const DeckKey key = DeckKey::fromFile(keyFile);
    ChildProcess server({ZORIVEL_SAYINGS_BINARY, "--port", "0", "--sayings",
                         ZORIVEL_BUNDLED_SAYINGS, "--deck-key-file", keyFile.string()});
    const int port = testing::waitForListening(server);
    ASSERT_GT(port, 0);
    RawConnection connection(port);
    ASSERT_TRUE(connection.connected());
    const auto collection =
        collections::loadCollections(std::vector<std::filesystem::path>{ZORIVEL_BUNDLED_SAYINGS});

    const auto first = connection.get("/saying/");
    ASSERT_TRUE(first);
    const auto start = placeOf(*first, key);
    ASSERT_TRUE(start);
    // The position counts the page just served, so the first answer already carries 1.
    EXPECT_EQ(start->position, 1u);
    const std::string cookie = encodeDeckCookie(*start, key.signing());
    const auto next = connection.get("/saying/", "Cookie: zorivel-session=" + cookie + "\r\n");
    ASSERT_TRUE(next);
    // Same collection and seed with the position moved from 1 to 2: the deck goes on, which also
    // proves that the cookie encoded by the test is accepted.
    EXPECT_EQ(placeOf(*next, key), (DeckPlace{start->collection, start->seed, 2}));

    std::string changed = cookie;
    // Picks a character that differs from the one there, so the cookie really changes while its
    // length and alphabet stay valid.
    changed[10] = changed[10] == 'x' ? 'y' : 'x';
    // In order: cut to 20 characters, one character altered, one character too many, empty,
    // punctuation that upsets a header parser, and 32 hexadecimal digits that form no deck cookie.
    for (const std::string& sent : std::vector<std::string>{
             "zorivel-session=" + cookie.substr(0, 20), "zorivel-session=" + changed,
             "zorivel-session=" + cookie + "x", "zorivel-session=", "zorivel-session=\"\\;;==",
             "zorivel-session=0123456789abcdef0123456789abcdef"}) {
        SCOPED_TRACE(sent);
        const auto page = connection.get("/saying/", "Cookie: " + sent + "\r\n");
        ASSERT_TRUE(page);
        EXPECT_EQ(page->statusLine, "HTTP/1.1 200 OK");
        const SayingSpans spans = cutSaying(page->body);
        EXPECT_NE(std::find(collection.begin(), collection.end(),
                            collections::SayingEntry{std::string(spans.saying),
                                                     std::string(spans.author)}),
                  collection.end());
        const auto place = placeOf(*page, key);
        ASSERT_TRUE(place);
        // Had the spoiled cookie been accepted, the position would have moved on to 2 and the seed
        // would have stayed the same.
        EXPECT_EQ(place->position, 1u);
        EXPECT_NE(place->seed, start->seed);
    }

    server.sendSignal(SIGTERM);
    EXPECT_EQ(server.waitForExit(kPatience), 0);
    std::filesystem::remove(keyFile);
}

TEST(SayingsServer, RefusesAKeyFileOthersCanReadOrThatHoldsNoKey) {
    const auto keyFile =
        std::filesystem::path(::testing::TempDir()) / ("bad-key-" + std::to_string(::getpid()));
    // Each row breaks one rule only: the first has a well-formed key in a file others can read,
    // the second a private file with 16 digits instead of 32.
    struct Row {
        const char* text;
        mode_t mode;
        std::string error;
    };
    for (const Row& row : {
             Row{"5be0cd19137e21791f83d9ab9b05688c\n", 0644,
                 ": the deck key is open to other users; make it private (chmod o-rw)"},
             Row{"5be0cd19137e2179\n", 0600,
                 ": not a deck key: expected 32 hexadecimal digits on one line, found 16 digits"},
         }) {
        std::ofstream(keyFile) << row.text;
        ::chmod(keyFile.c_str(), row.mode);
        ChildProcess server(
            {ZORIVEL_SAYINGS_BINARY, "--port", "0", "--deck-key-file", keyFile.string()});
        EXPECT_EQ(server.waitForExit(kPatience), 1);
        // Compares all of standard error, so a second message would fail the test as well.
        EXPECT_EQ(server.readErrors(), "zorivel-sayings: " + keyFile.string() + row.error + "\n");
        std::filesystem::remove(keyFile);
    }
}

TEST(SayingsServer, StopsOnSigint) {
    ChildProcess server({ZORIVEL_SAYINGS_BINARY, "--port", "0"});
    // Waiting for the line first makes sure that the signal reaches a server that is up, not one
    // still starting.
    ASSERT_GT(testing::waitForListening(server), 0);

    server.sendSignal(SIGINT);
    EXPECT_EQ(server.waitForExit(kPatience), 0);
}

TEST(SayingsServer, RefusesABusyPort) {
    ChildProcess first({ZORIVEL_SAYINGS_BINARY, "--port", "0"});
    const int port = testing::waitForListening(first);
    ASSERT_GT(port, 0);

    // The first server must still be running here, since it is what holds the port. It chose a
    // free one itself, so the clash does not depend on a fixed number.
    ChildProcess second({ZORIVEL_SAYINGS_BINARY, "--port", std::to_string(port)});

    EXPECT_EQ(second.waitForExit(kPatience), 1);
    EXPECT_EQ(second.readErrors(), "zorivel-sayings: cannot listen on 127.0.0.1:" +
                                       std::to_string(port) + ": Address already in use\n");
}

// One start that must fail. "@FILE" may stand in args and in errors, because the path is known
// only when the test runs.
struct RefusalCase {
    const char* name;
    std::string collection;  // written to a file that "@FILE" stands for
    std::vector<std::string> args;
    int status;
    std::string errors;
    friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
};

class RefusalTest : public ::testing::TestWithParam<RefusalCase> {};

// Replaces each "@FILE", searching from the start again every time, so the path itself must not
// contain that text or the loop would not end. "@FILE:3: x" with /tmp/a.tsv becomes "/tmp/a.tsv:3:
// x".
std::string replaceFile(std::string text, const std::string& file) {
    for (auto at = text.find("@FILE"); at != std::string::npos; at = text.find("@FILE")) {
        text.replace(at, 5, file);
    }
    return text;
}

TEST_P(RefusalTest, ExitsAtStartWithOneMessage) {
    const RefusalCase& c = GetParam();
    const auto file = std::filesystem::path(::testing::TempDir()) /
                      ("sayings-" + std::to_string(::getpid()) + "-" + c.name + ".tsv");
    // Written for every row, even one whose arguments do not name it; that keeps the test body
    // free of special cases.
    std::ofstream(file) << c.collection;
    std::vector<std::string> argv{ZORIVEL_SAYINGS_BINARY};
    for (const std::string& arg : c.args) {
        argv.push_back(replaceFile(arg, file.string()));
    }
    ChildProcess server(argv);

    EXPECT_EQ(server.waitForExit(kPatience), c.status);
    EXPECT_EQ(server.readErrors(), replaceFile(c.errors, file.string()));
    std::filesystem::remove(file);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, RefusalTest,
    ::testing::Values(
        RefusalCase{"MalformedLine",
                    "# fine\nFine saying\tAuthor\nno tab here\n",
                    {"--sayings", "@FILE"},
                    1,
                    "zorivel-sayings: @FILE:3: no tab between saying and author\n"},
        RefusalCase{"FortuneWithNothingToShow",
                    "Broken \xE2\x80 text\n%\nbell\x01\n-- Someone\n%\n",
                    {"--port", "0", "--sayings", "@FILE"},
                    1,
                    "zorivel-sayings: @FILE: no entry can be shown (line 1: invalid UTF-8; line 3: "
                    "control character)\n"},
        RefusalCase{"SecondOfTwoCollections",
                    "# only a comment\n",
                    {"--sayings", ZORIVEL_BUNDLED_SAYINGS, "--sayings", "@FILE"},
                    1,
                    "zorivel-sayings: @FILE: holds no sayings\n"},
        RefusalCase{"NoSayings",
                    "# only a comment\n",
                    {"--sayings", "@FILE"},
                    1,
                    "zorivel-sayings: @FILE: holds no sayings\n"},
        RefusalCase{"MissingFile",
                    "",
                    {"--sayings", "/nonexistent/sayings.tsv"},
                    1,
                    "zorivel-sayings: /nonexistent/sayings.tsv: cannot read: No such file or "
                    "directory\n"},
        RefusalCase{"UsageError",
                    "",
                    {"--port", "http"},
                    2,
                    "zorivel-sayings: --port: not a port number (0 to 65535): 'http'\n"
                    "Try 'zorivel-sayings --help' for more information.\n"}),
    [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace zorivel::sayings

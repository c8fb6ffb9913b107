// The caps and time limits of the real server, each met by a few raw
// connections; the limits are set low on the command line.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "raw_http.h"
#include "tests/support/child_process.h"
#include "tests/support/open_files.h"

namespace zorivel::sayings {
namespace {

using namespace testing;
using zorivel::testing::ChildProcess;
using Clock = std::chrono::steady_clock;

// A connection that answered one request and waits, kept alive.
class Kept {
public:
    Kept(int port, const char* from = "127.0.0.1") : fd_(connectLoopback(port, from)) {}
    ~Kept() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Kept(const Kept&) = delete;
    Kept& operator=(const Kept&) = delete;

    // The status line of the answer to one GET, or "closed".
    std::string get() {
        const Received received = exchange(fd_, kGet, 300ms);
        const auto answers = parseAnswers(received.bytes);
        return answers.empty() ? (received.closed ? "closed" : "silent") : answers[0].statusLine;
    }
    // Whether the server has closed the connection, looking without sending.
    bool closedByServer() { return exchange(fd_, "", 300ms).closed; }
    int fd() const { return fd_; }

private:
    int fd_;
};

std::vector<std::string> serverArgs(std::vector<std::string> extra) {
    std::vector<std::string> args{ZORIVEL_SAYINGS_BINARY, "--port", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

TEST(ConnectionCaps, WhenFullTheOldestIdleConnectionMakesRoom) {
    ChildProcess server(serverArgs({"--max-connections", "3"}));
    const int port = waitForListening(server);
    ASSERT_GT(port, 0);
    Kept first(port), second(port), third(port);
    ASSERT_EQ(first.get(), "HTTP/1.1 200 OK");
    ASSERT_EQ(second.get(), "HTTP/1.1 200 OK");
    ASSERT_EQ(third.get(), "HTTP/1.1 200 OK");

    Kept fourth(port);
    EXPECT_EQ(fourth.get(), "HTTP/1.1 200 OK");
    EXPECT_TRUE(first.closedByServer());
    EXPECT_EQ(second.get(), "HTTP/1.1 200 OK");
    EXPECT_EQ(third.get(), "HTTP/1.1 200 OK");
}

TEST(ConnectionCaps, PerAddressCapClosesThatAddresssOldestIdleOnly) {
    ChildProcess server(serverArgs({"--max-per-address", "2"}));
    const int port = waitForListening(server);
    ASSERT_GT(port, 0);
    Kept other(port, "127.0.0.3");
    Kept first(port, "127.0.0.2"), second(port, "127.0.0.2");
    ASSERT_EQ(other.get(), "HTTP/1.1 200 OK");
    ASSERT_EQ(first.get(), "HTTP/1.1 200 OK");
    ASSERT_EQ(second.get(), "HTTP/1.1 200 OK");

    Kept third(port, "127.0.0.2");
    EXPECT_EQ(third.get(), "HTTP/1.1 200 OK");
    EXPECT_TRUE(first.closedByServer());
    EXPECT_EQ(second.get(), "HTTP/1.1 200 OK");
    EXPECT_EQ(other.get(), "HTTP/1.1 200 OK");
}

TEST(ConnectionCaps, FullOfRequestsUnderWayRefusesANewConnectionWith503) {
    ChildProcess server(serverArgs({"--max-connections", "2"}));
    const int port = waitForListening(server);
    ASSERT_GT(port, 0);
    const std::string firstHalf = "GET /saying/ HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    Kept first(port), second(port);
    ASSERT_EQ(exchange(first.fd(), firstHalf, 200ms).bytes, "");
    ASSERT_EQ(exchange(second.fd(), firstHalf, 200ms).bytes, "");

    const Received refused = exchangeOnce(port, "");
    const auto answers = parseAnswers(refused.bytes);
    ASSERT_EQ(answers.size(), 1u) << refused.bytes;
    EXPECT_EQ(answers[0].statusLine, "HTTP/1.1 503 Service Unavailable");
    EXPECT_TRUE(refused.closed);

    // The two under way are still served.
    for (Kept* kept : {&first, &second}) {
        const auto rest = parseAnswers(exchange(kept->fd(), "\r\n", 300ms).bytes);
        ASSERT_EQ(rest.size(), 1u);
        EXPECT_EQ(rest[0].statusLine, "HTTP/1.1 200 OK");
    }
}

// One address opening connection after connection, each with one request
// sent at once and read later: every request is answered, 200 or 503, none
// dropped unanswered because its connection looked idle with the request
// still unread in the socket.
TEST(ConnectionCaps, OneRequestConnectionsPastThePerAddressCapAreAllAnswered) {
    ChildProcess server(serverArgs({"--max-per-address", "16"}));
    const int port = waitForListening(server);
    ASSERT_GT(port, 0);
    constexpr int kConnections = 2000;
    if (const std::string why = zorivel::testing::raiseOpenFilesTo(kConnections + 64);
        !why.empty()) {
        GTEST_SKIP() << why;
    }
    std::vector<int> fds;
    for (int i = 0; i < kConnections; ++i) {
        const int fd = connectLoopback(port, "127.0.0.9");
        ASSERT_GE(fd, 0) << i;
        fds.push_back(fd);
        ASSERT_EQ(::send(fd, kGet.data(), kGet.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(kGet.size()));
    }
    int ok = 0, shed = 0, unanswered = 0;
    for (const int fd : fds) {
        // Until a whole answer or the close: a busy machine may be slow.
        Received received;
        std::vector<Answer> answers;
        const auto patience = Clock::now() + 10s;
        while (answers.empty() && !received.closed && Clock::now() < patience) {
            const Received more = exchange(fd, "", 50ms);
            received.bytes += more.bytes;
            received.closed = more.closed;
            answers = parseAnswers(received.bytes);
        }
        ::close(fd);
        if (answers.size() == 1 && answers[0].statusLine == "HTTP/1.1 200 OK") {
            ++ok;
        } else if (answers.size() == 1 &&
                   answers[0].statusLine == "HTTP/1.1 503 Service Unavailable" &&
                   answers[0].headers.count("Connection") == 1 &&
                   answers[0].headers.find("Connection")->second == "close") {
            ++shed;
        } else {
            ++unanswered;
        }
    }
    EXPECT_EQ(unanswered, 0) << ok << " answered 200, " << shed << " 503";
    EXPECT_GE(ok, 16);
}

// A connection just made is spared while its request may be on the way;
// one silent for the head's time holds a socket, no request, and gives way.
// One thread: the connections are taken in the order they were made.
TEST(ConnectionCaps, ASilentNewConnectionGivesWayOnceTheHeadTimeHasPassed) {
    ChildProcess server(
        serverArgs({"--max-per-address", "2", "--head-timeout", "1", "--threads", "1"}));
    const int port = waitForListening(server);
    ASSERT_GT(port, 0);
    Kept first(port, "127.0.0.7"), second(port, "127.0.0.7");
    Kept early(port, "127.0.0.7");
    EXPECT_EQ(early.get(), "HTTP/1.1 503 Service Unavailable");
    std::this_thread::sleep_for(1500ms);
    Kept late(port, "127.0.0.7");
    EXPECT_EQ(late.get(), "HTTP/1.1 200 OK");
    EXPECT_TRUE(first.closedByServer() != second.closedByServer());
}

TEST(TimeLimits, ARequestTrickledSlowerThanTheHeadLimitGets408AndIsClosed) {
    ChildProcess server(serverArgs({"--head-timeout", "2"}));
    const int port = waitForListening(server);
    ASSERT_GT(port, 0);
    const int fd = connectLoopback(port);
    ASSERT_GE(fd, 0);
    const auto start = Clock::now();
    ASSERT_GT(::send(fd, "GET /saying/ HTTP/1.1\r\n", 23, MSG_NOSIGNAL), 0);

    // One byte of a header line every 200 ms: never idle long, never done.
    Received received;
    const std::string header = "X-Slow: " + std::string(200, 's');
    for (std::size_t i = 0; i < header.size() && !received.closed; ++i) {
        ::send(fd, &header[i], 1, MSG_NOSIGNAL);
        const Received now = exchange(fd, "", 200ms);
        received.bytes += now.bytes;
        received.closed = now.closed;
    }
    const auto took = Clock::now() - start;
    ::close(fd);

    EXPECT_TRUE(received.closed);
    const auto answers = parseAnswers(received.bytes);
    ASSERT_EQ(answers.size(), 1u) << received.bytes;
    EXPECT_EQ(answers[0].statusLine, "HTTP/1.1 408 Request Timeout");
    EXPECT_GE(took, 2s);
    EXPECT_LT(took, 15s);
}

TEST(TimeLimits, AnIdleConnectionIsClosedAfterTheIdleLimit) {
    ChildProcess server(serverArgs({"--idle-timeout", "2"}));
    const int port = waitForListening(server);
    ASSERT_GT(port, 0);
    Kept kept(port);
    const auto start = Clock::now();
    ASSERT_EQ(kept.get(), "HTTP/1.1 200 OK");

    bool closed = false;
    while (!closed && Clock::now() - start < 15s) {
        closed = kept.closedByServer();
    }
    EXPECT_TRUE(closed);
    EXPECT_GE(Clock::now() - start, 2s);
}

// A client that pipelines request after request and never reads the
// answers fills the socket and then holds the server's answers unread: it
// is closed after the idle limit, not held for ever.
TEST(TimeLimits, APipeliningClientThatNeverReadsIsClosedAfterTheIdleLimit) {
    ChildProcess server(serverArgs({"--idle-timeout", "2"}));
    const int port = waitForListening(server);
    ASSERT_GT(port, 0);
    const int fd = connectLoopback(port);
    ASSERT_GE(fd, 0);
    std::string many;
    for (int i = 0; i < 200; ++i) {
        many += kGet;
    }
    // Until neither side's buffers take more.
    const auto start = Clock::now();
    while (Clock::now() - start < 5s &&
           ::send(fd, many.data(), many.size(), MSG_NOSIGNAL | MSG_DONTWAIT) > 0) {
    }
    bool closed = false;
    while (!closed && Clock::now() - start < 15s) {
        pollfd entry{fd, POLLRDHUP, 0};
        closed = ::poll(&entry, 1, 200) > 0 &&
                 (entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    }
    ::close(fd);
    EXPECT_TRUE(closed) << "still held 15 s on";
    EXPECT_GE(Clock::now() - start, 2s);
}

TEST(TimeLimits, ARequestLineTrickledByteByByteIsClosedAfterTheIdleLimit) {
    ChildProcess server(serverArgs({"--idle-timeout", "2", "--head-timeout", "60"}));
    const int port = waitForListening(server);
    ASSERT_GT(port, 0);
    const int fd = connectLoopback(port);
    ASSERT_GE(fd, 0);
    const auto start = Clock::now();
    const std::string line = "GET /" + std::string(300, 'a');
    bool closed = false;
    for (std::size_t i = 0; i < line.size() && !closed; ++i) {
        ::send(fd, &line[i], 1, MSG_NOSIGNAL);
        closed = exchange(fd, "", 200ms).closed;
    }
    ::close(fd);
    EXPECT_TRUE(closed);
    EXPECT_LT(Clock::now() - start, 15s);
}

}  // namespace
}  // namespace zorivel::sayings

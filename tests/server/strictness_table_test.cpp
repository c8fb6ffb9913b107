// How strictly the server reads requests, row by row, next to nginx-light on
// loopback answering the same bytes: request smuggling and framing, refusals
// the client must be able to read, half-closed clients and dribbled heads.
// Each row is a script of raw bytes sent from a plain socket and the answers
// expected, the statuses in order and whether the connection is then closed
// or kept. nginx runs the same table, twice: serving a static page with the
// server's limits, and as the shipped site in front of the server, for the
// rows nginx itself refuses. A row that does not apply to a peer is not made
// for it.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "raw_http.h"
#include "test_files.h"
#include "tests/support/child_process.h"
#include "tests/support/nginx_process.h"

namespace zorivel::sayings {
namespace {

using namespace testing;
using zorivel::testing::ChildProcess;
using Clock = std::chrono::steady_clock;
using namespace std::string_literals;
using zorivel::testing::NginxProcess;

// One worker, as the server under test runs one thread, with room for the
// crowd cases.
const NginxProcess::Options kNginxOptions{
    .workers = 1, .workerConnections = 4096, .fileLimit = 0, .prefix = {}};

// The largest request head the server takes, from the request line's first
// byte to the blank line's LF; one byte more is answered 431.
constexpr std::size_t kHeadLimit = 8 * 1024;
// The largest body of a GET the server reads and drops; one byte more is
// answered 413.
constexpr std::size_t kBodyCap = 8 * 1024;
// How long a refused or half-closed connection may stay open once the
// client has sent all it sends: a prompt close, not a time-out.
constexpr auto kCloseWithin = 3s;

enum class Peer { server, nginx, nginxInFront };

const char* peerName(Peer peer) {
    switch (peer) {
        case Peer::server:
            return "Server";
        case Peer::nginx:
            return "Nginx";
        case Peer::nginxInFront:
            return "NginxInFront";
    }
    return "?";
}

// One step of a row's script.
struct Step {
    enum class Kind {
        send,          // the bytes in one write
        awaitAnswers,  // wait until `count` whole answers have come
        awaitReply,    // wait until the peer has sent an answer, reading none of it
        dribble,       // the bytes one a second, until the peer closes
        shutWrite,     // half-close
    };
    Kind kind;
    std::string bytes = {};
    std::size_t count = 0;
};

Step send(std::string bytes) {
    return {Step::Kind::send, std::move(bytes)};
}
Step awaitAnswers(std::size_t count) {
    return {Step::Kind::awaitAnswers, {}, count};
}
Step awaitReply() {
    return {Step::Kind::awaitReply};
}
Step dribble(std::string bytes) {
    return {Step::Kind::dribble, std::move(bytes)};
}
Step shutWrite() {
    return {Step::Kind::shutWrite};
}

struct Expect {
    std::vector<int> statuses;  // in order
    bool closed;                // closed at once after them; otherwise kept
    // A close after a time-out that sent no answer has nothing for a reset
    // to cut off.
    bool mayReset = false;
};

constexpr bool kClosed = true;
constexpr bool kKept = false;

struct Row {
    const char* name;
    std::vector<Step> script;
    // What each peer answers; a peer without an expectation does not run
    // the row.
    std::optional<Expect> server = {};
    std::optional<Expect> nginx = {};
    std::optional<Expect> nginxInFront = {};
    std::size_t connections = 1;  // connections running the script side by side
    // When the connection must end, counted from its first byte.
    std::optional<std::pair<std::chrono::milliseconds, std::chrono::milliseconds>> endsBetween = {};
};

struct Case {
    Peer peer;
    Row row;
    Expect expect;
    friend void PrintTo(const Case& c, std::ostream* os) {
        *os << peerName(c.peer) << "/" << c.row.name;
    }
};

// The statuses of the whole answers at the start of bytes, each read to the
// end of its body.
std::vector<int> wholeAnswers(const std::string& bytes) {
    std::vector<int> statuses;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t headEnd = bytes.find("\r\n\r\n", at);
        if (headEnd == std::string::npos || bytes.compare(at, 9, "HTTP/1.1 ") != 0 ||
            headEnd < at + 12) {
            break;
        }
        const std::string head = bytes.substr(at, headEnd - at);
        std::size_t length = 0;
        const std::string field = "\r\ncontent-length:";
        std::string lower = head;
        for (char& c : lower) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (const auto found = lower.find(field); found != std::string::npos) {
            length = std::stoul(head.substr(found + field.size()));
        }
        if (bytes.size() < headEnd + 4 + length) {
            break;
        }
        statuses.push_back(std::stoi(bytes.substr(at + 9, 3)));
        at = headEnd + 4 + length;
    }
    return statuses;
}

// Status lines in bytes, wherever they start a line: an answer whose head
// is sent twice shows here.
std::size_t statusLines(const std::string& bytes) {
    std::size_t count = 0;
    for (std::size_t at = bytes.find("HTTP/1."); at != std::string::npos;
         at = bytes.find("HTTP/1.", at + 1)) {
        count += at == 0 || bytes[at - 1] == '\n';
    }
    return count;
}

// One client connection and all it has received.
class Conversation {
public:
    explicit Conversation(int port) : fd_(connectLoopback(port)) {}
    ~Conversation() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Conversation(const Conversation&) = delete;
    Conversation& operator=(const Conversation&) = delete;

    bool connected() const { return fd_ >= 0; }

    // Sends what it can; a peer that has closed takes no more.
    void write(const std::string& bytes) {
        noteFirstByte();
        std::size_t sent = 0;
        while (sent < bytes.size() && !closed_) {
            const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                // Its answer may still be waiting to be read; a peer that
                // closed without draining what it was sent has reset the
                // connection.
                noteSendError();
                return;
            }
            sent += static_cast<std::size_t>(n);
        }
    }
    void shutWrite() { ::shutdown(fd_, SHUT_WR); }
    // Waits until a whole answer has come, looking without reading it: a
    // server that closes at once instead of draining what the client still
    // sends has closed by then.
    void awaitReply() {
        const auto deadline = Clock::now() + kPatience;
        while (Clock::now() < deadline) {
            pollfd entry{fd_, POLLIN, 0};
            if (::poll(&entry, 1, 100) > 0) {
                char peeked[16384];
                const ssize_t got = ::recv(fd_, peeked, sizeof peeked, MSG_PEEK);
                if (got <= 0 ||
                    !wholeAnswers(std::string(peeked, static_cast<std::size_t>(got))).empty()) {
                    return;
                }
            }
        }
    }

    // Reads until `done` holds, the peer closes or the deadline passes.
    template <typename Done>
    void readUntil(Clock::time_point deadline, Done done) {
        while (!closed_ && !done()) {
            // Past the deadline, what has already come is still read.
            const auto left = std::max(0ms, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                deadline - Clock::now()));
            pollfd entry{fd_, POLLIN, 0};
            if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
                if (left == 0ms) {
                    return;
                }
                continue;
            }
            char buffer[16384];
            const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
            if (got > 0) {
                bytes_.append(buffer, static_cast<std::size_t>(got));
            } else {
                closed_ = true;
                // A reset that comes after the peer's FIN reads as EPIPE,
                // before it as ECONNRESET: either is an abortive close. One
                // that follows the FIN, because the peer closed instead of
                // draining what the client sent after its answer, shows on
                // the next read.
                reset_ = reset_ || got < 0 ||
                         (::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT) < 0 && errno != EAGAIN);
                end_ = Clock::now();
            }
        }
    }
    void readAnswers(std::size_t count, Clock::time_point deadline) {
        readUntil(deadline, [&] { return wholeAnswers(bytes_).size() >= count; });
    }
    void readToEnd(Clock::time_point deadline) {
        readUntil(deadline, [] { return false; });
    }

    // One byte a second, reading in between, until the peer closes.
    void dribble(const std::string& bytes) {
        for (char byte : bytes) {
            if (closed_) {
                return;
            }
            noteFirstByte();
            if (::send(fd_, &byte, 1, MSG_NOSIGNAL) < 0) {
                noteSendError();
            }
            readUntil(Clock::now() + 1s, [] { return false; });
        }
    }

    const std::string& bytes() const { return bytes_; }
    bool closed() const { return closed_; }
    bool reset() const { return reset_; }
    // From the first byte sent to the peer's close.
    std::chrono::milliseconds lasted() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(end_ - firstByte_);
    }

private:
    void noteSendError() { reset_ = reset_ || errno == ECONNRESET || errno == EPIPE; }
    void noteFirstByte() {
        if (firstByte_ == Clock::time_point{}) {
            firstByte_ = Clock::now();
        }
    }

    int fd_;
    std::string bytes_;
    bool closed_ = false;
    bool reset_ = false;
    Clock::time_point firstByte_{};
    Clock::time_point end_{};
};

// The peers, each started once for the test program and stopped at its end.
class Peers {
public:
    // The port the peer listens on, started now if it was not; -1 if it
    // cannot start.
    int port(Peer peer) {
        switch (peer) {
            case Peer::server:
                if (!server_) {
                    server_ = startServer({});
                    serverPort_ = waitForListening(*server_);
                }
                return serverPort_;
            case Peer::nginx:
                if (!nginx_) {
                    nginx_ = startStaticNginx();
                }
                return nginx_->ready() ? nginx_->port() : -1;
            case Peer::nginxInFront:
                if (!front_) {
                    startFront();
                }
                return front_ && front_->ready() ? front_->port() : -1;
        }
        return -1;
    }
    // What the server behind nginx has logged: requests that got past nginx.
    std::string behindLog() const { return readFile(dir_ / "behind.log"); }
    void stop() {
        for (auto* nginx : {&front_, &nginx_}) {
            if (*nginx) {
                EXPECT_TRUE((*nginx)->stop(kPatience)) << "nginx did not stop on SIGQUIT";
            }
        }
        front_.reset();
        behind_.reset();
        nginx_.reset();
        server_.reset();
        std::filesystem::remove_all(dir_);
    }

private:
    static std::unique_ptr<ChildProcess> startServer(std::vector<std::string> extra) {
        std::vector<std::string> argv{ZORIVEL_SAYINGS_BINARY, "--port", "0", "--sayings",
                                      ZORIVEL_BUNDLED_SAYINGS};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return std::make_unique<ChildProcess>(argv);
    }

    // A static page at /saying/, 404 elsewhere, with the server's limits
    // where nginx has the same kind of limit.
    std::unique_ptr<NginxProcess> startStaticNginx() {
        std::filesystem::create_directories(dir_ / "static/www/saying");
        std::ofstream(dir_ / "static/www/saying/index.html")
            << "<html><body>A saying.</body></html>\n";
        const std::string root = (dir_ / "static/www").string();
        return std::make_unique<NginxProcess>(
            dir_ / "static", 1,
            [&](const std::vector<int>& ports) {
                return "  server {\n    listen 127.0.0.1:" + std::to_string(ports[0]) +
                       ";\n    root " + root +
                       ";\n    client_header_timeout 5s;\n    client_max_body_size " +
                       std::to_string(kBodyCap) + ";\n    keepalive_timeout 30s;\n  }\n";
            },
            kNginxOptions);
    }

    // The shipped site, both of its instances this one server.
    void startFront() {
        behind_ = startServer({"--access-log", (dir_ / "behind.log").string()});
        const int behindPort = waitForListening(*behind_);
        if (behindPort <= 0) {
            return;
        }
        std::string site = readFile(std::filesystem::path(ZORIVEL_SOURCE_DIR) /
                                    "packaging/nginx/zorivel-sayings.conf");
        const std::string behind = "127.0.0.1:" + std::to_string(behindPort);
        for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
                 {"127.0.0.1:8081", behind},
                 {"127.0.0.1:8082", behind},
                 {"listen 80;", "listen 127.0.0.1:@PORT@;"},
                 {"listen [::]:80;", ""}}) {
            const auto at = site.find(from);
            if (at == std::string::npos) {
                ADD_FAILURE() << "the shipped site has no " << from;
                return;
            }
            site.replace(at, from.size(), to);
        }
        std::filesystem::create_directories(dir_ / "front");
        front_ = std::make_unique<NginxProcess>(
            dir_ / "front", 1,
            [&](const std::vector<int>& ports) {
                std::string listening = site;
                listening.replace(listening.find("@PORT@"), 6, std::to_string(ports[0]));
                return listening;
            },
            kNginxOptions);
    }

    std::filesystem::path dir_ = freshDirectory("strictness");
    std::unique_ptr<ChildProcess> server_;
    int serverPort_ = -1;
    std::unique_ptr<NginxProcess> nginx_;
    std::unique_ptr<ChildProcess> behind_;
    std::unique_ptr<NginxProcess> front_;
};

class StrictnessTable : public ::testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite() { peers_ = new Peers; }
    static void TearDownTestSuite() {
        peers_->stop();
        delete peers_;
        peers_ = nullptr;
    }
    static Peers* peers_;
};

Peers* StrictnessTable::peers_ = nullptr;

// Runs the script on one connection up to its last step; the answers are
// read afterwards.
void runScript(Conversation& conversation, const std::vector<Step>& script) {
    for (const Step& step : script) {
        switch (step.kind) {
            case Step::Kind::send:
                conversation.write(step.bytes);
                break;
            case Step::Kind::awaitAnswers:
                conversation.readAnswers(step.count, Clock::now() + kPatience);
                break;
            case Step::Kind::awaitReply:
                conversation.awaitReply();
                break;
            case Step::Kind::dribble:
                conversation.dribble(step.bytes);
                break;
            case Step::Kind::shutWrite:
                conversation.shutWrite();
                break;
        }
    }
}

TEST_P(StrictnessTable, AnswersAsTheRowSays) {
    const Case& c = GetParam();
    const int port = peers_->port(c.peer);
    ASSERT_GT(port, 0) << peerName(c.peer) << " did not start";

    const std::size_t loggedBefore = peers_->behindLog().size();
    std::vector<std::unique_ptr<Conversation>> conversations;
    for (std::size_t i = 0; i < c.row.connections; ++i) {
        conversations.push_back(std::make_unique<Conversation>(port));
        ASSERT_TRUE(conversations.back()->connected()) << "connection " << i;
    }
    for (auto& conversation : conversations) {
        runScript(*conversation, c.row.script);
    }
    // Every connection must be done by one deadline from here: a peer that
    // holds some of them open misses it.
    const auto deadline = Clock::now() + (c.expect.closed ? kCloseWithin : kPatience);
    for (std::size_t i = 0; i < conversations.size(); ++i) {
        Conversation& conversation = *conversations[i];
        std::vector<int> expected = c.expect.statuses;
        if (c.expect.closed) {
            conversation.readToEnd(deadline);
        } else {
            // Kept: a further request on it is answered, and nothing else
            // comes first.
            conversation.readAnswers(expected.size(), deadline);
            conversation.write(kGet);
            expected.push_back(200);
            conversation.readAnswers(expected.size(), Clock::now() + kPatience);
        }
        const std::string& bytes = conversation.bytes();
        SCOPED_TRACE("connection " + std::to_string(i) + " received:\n" + bytes.substr(0, 2000));
        const std::vector<int> statuses = wholeAnswers(bytes);
        EXPECT_EQ(statuses, expected);
        EXPECT_EQ(statusLines(bytes), statuses.size()) << "a status line sent twice";
        // A refusal ends in a graceful close: the client reads it whole
        // even when it had more to send.
        if (!c.expect.mayReset) {
            EXPECT_FALSE(conversation.reset()) << "reset";
        }
        EXPECT_EQ(conversation.closed(), c.expect.closed)
            << (c.expect.closed ? "still open after the answers" : "closed");
        if (c.row.endsBetween && conversation.closed()) {
            EXPECT_GE(conversation.lasted(), c.row.endsBetween->first);
            EXPECT_LE(conversation.lasted(), c.row.endsBetween->second);
        }
    }
    if (c.peer == Peer::nginxInFront) {
        EXPECT_EQ(peers_->behindLog().substr(loggedBefore), "")
            << "nginx let it through to the server";
    }
}

std::string get(const std::string& fields, const std::string& body = "") {
    return "GET /saying/ HTTP/1.1\r\nHost: a\r\n" + fields + "\r\n" + body;
}

std::string chunked(const std::string& chunks) {
    return get("Transfer-Encoding: chunked\r\n", chunks + "0\r\n\r\n");
}

std::string chunk(std::size_t size) {
    char length[32];
    std::snprintf(length, sizeof length, "%zx\r\n", size);
    return length + std::string(size, 'b') + "\r\n";
}

// A GET for the page whose head is exactly `bytes` long (at least 300), in
// header lines of about a hundred bytes.
std::string headOfSize(std::size_t bytes) {
    std::string head = "GET /saying/ HTTP/1.1\r\nHost: a\r\n";
    for (int i = 0;; ++i) {
        const std::string name = "X-Filler-" + std::to_string(i) + ": ";
        const std::size_t line = name.size() + 2;  // all but the value
        const std::size_t room = bytes - 2 - head.size();
        if (room >= 2 * (line + 100)) {
            head += name + std::string(100, 'f') + "\r\n";
        } else {
            // The last line takes all the room left: at least 100 bytes.
            head += name + std::string(room - line, 'f') + "\r\n";
            return head + "\r\n";
        }
    }
}

const std::string kFlood = headOfSize(64 * 1024);
const std::string kHidden = "GET /hidden HTTP/1.1\r\nHost: a\r\n\r\n";

Expect refused(int status) {
    return {{status}, kClosed};
}

std::vector<Row> table() {
    std::vector<Row> rows{
        // Smuggling: a framing two parsers may read two ways is refused.
        {"TwoTransferEncodingsChunkedThenIdentity",
         {send(get("Transfer-Encoding: chunked\r\nTransfer-Encoding: identity\r\n",
                   "0\r\n\r\n" + kHidden))},
         refused(400),
         refused(400),
         refused(400)},
        {"FoldedHeaderAfterAChunkedRequest",
         {send(chunked(chunk(5))), awaitAnswers(1), send(get("X-A: b\r\n c\r\n"))},
         Expect{{200, 400}, kClosed},
         Expect{{200, 400}, kClosed}},
        {"FoldedContentLengthAfterAChunkedRequest",
         {send(chunked(chunk(5))), awaitAnswers(1),
          send(get("Content-Length:\r\n " + std::to_string(kHidden.size()) + "\r\n", kHidden))},
         Expect{{200, 400}, kClosed},
         Expect{{200, 400}, kClosed}},
        {"ValidGetThenAFoldedRequestInOneWrite",
         {send(kGet + get("X-A: b\r\n c\r\n"))},
         Expect{{200, 400}, kClosed},
         Expect{{200, 400}, kClosed}},
        {"NulInAHeaderValue",
         {send(get("X-A: b\0c\r\n"s))},
         refused(400),
         refused(400),
         refused(400)},
        {"PercentNulInThePath",
         {send("GET /saying/%00 HTTP/1.1\r\nHost: a\r\n\r\n")},
         refused(400),
         refused(400),
         refused(400)},
        {"RawNulInThePath",
         {send("GET /saying/\0 HTTP/1.1\r\nHost: a\r\n\r\n"s)},
         refused(400),
         refused(400),
         refused(400)},
        // Refusals the client reads before the connection ends.
        {"BodyAtTheCap",
         {send(get("Content-Length: " + std::to_string(kBodyCap) + "\r\n",
                   std::string(kBodyCap, 'b')))},
         Expect{{200}, kKept},
         Expect{{200}, kKept}},
        // The client goes on sending the body after the server has begun
        // its answer, as a client does that sends as fast as it can.
        {"BodyOverTheCapIsReadByTheClient",
         {send(get("Content-Length: " + std::to_string(kBodyCap + 1) + "\r\n", "b")), awaitReply(),
          send(std::string(kBodyCap, 'b'))},
         refused(413),
         refused(413)},
        {"ChunkedBodyAtTheCap",
         {send(chunked(chunk(kBodyCap / 2) + chunk(kBodyCap / 2)))},
         Expect{{200}, kKept},
         Expect{{200}, kKept}},
        // nginx drops a chunked body to a static page whatever its size.
        {"ChunkedBodyOverTheCapByItsLastChunk",
         {send(chunked(chunk(kBodyCap) + chunk(1)))},
         refused(413)},
        // The server's own head limit; nginx counts its own in buffers.
        {"HeadAtTheLimit", {send(headOfSize(kHeadLimit))}, Expect{{200}, kKept}},
        {"HeadOneByteOverTheLimit", {send(headOfSize(kHeadLimit + 1))}, refused(431)},
        // nginx counts its head limit in buffers of 8 KiB: far over it, it
        // refuses with 400.
        {"HeaderFloodIsReadByTheClient",
         {send(kFlood.substr(0, 40 * 1024)), awaitReply(), send(kFlood.substr(40 * 1024))},
         refused(431),
         refused(400),
         refused(400)},
        {"RequestLineTooLong",
         {send("GET /" + std::string(20000, 'a') + " HTTP/1.1\r\nHost: a\r\n\r\n")},
         refused(414),
         refused(414),
         refused(414)},
        // A refused request with more pipelined behind it, sent after the
        // refusal has come: the refusal is read whole, not lost to a reset.
        {"LateBytesAfterARefusal",
         {send(get("X-A: b\r\n c\r\n")), awaitReply(), send(kGet + kGet)},
         refused(400),
         refused(400)},
        // HTTP/1.0 keeps the connection when it asks to.
        {"Http10KeepAlive",
         {send("GET /saying/ HTTP/1.0\r\nConnection: keep-alive\r\n\r\n")},
         Expect{{200}, kKept},
         Expect{{200}, kKept}},
        {"Http10WithoutKeepAlive",
         {send("GET /saying/ HTTP/1.0\r\n\r\n")},
         Expect{{200}, kClosed},
         Expect{{200}, kClosed}},
        // Half-closed after three pipelined requests: all three answered,
        // then closed at once, on every one of many connections.
        {"HalfClosedAfterThreePipelined",
         {send(kGet + kGet + kGet), shutWrite()},
         Expect{{200, 200, 200}, kClosed},
         Expect{{200, 200, 200}, kClosed},
         std::nullopt,
         40},
        // The head's time limit counts from its first byte, however slowly
        // the rest comes. nginx closes without an answer.
        {"RequestLineDribbled",
         {dribble("GET /saying/ HTTP/1.1\r\n")},
         refused(408),
         Expect{{}, kClosed, true},
         std::nullopt,
         1,
         std::pair{4000ms, 8000ms}},
        {"HeaderDribbled",
         {send("GET /saying/ HTTP/1.1\r\n"), dribble("Host: a\r\nX-Slow: ssssssssss\r\n")},
         refused(408),
         Expect{{}, kClosed, true},
         std::nullopt,
         1,
         std::pair{4000ms, 8000ms}},
    };
    // A request's Content-Length that is not one plain decimal number. The
    // server refuses a space after the number too; nginx drops it and takes
    // the body, so that row is no refusal of nginx's.
    struct Malformed {
        const char* name;
        std::string value;
        bool nginxTakesIt = false;
    };
    for (const Malformed& length :
         std::vector<Malformed>{{"ContentLengthPlusFive", "+5"},
                                {"ContentLengthMinusOne", "-1"},
                                {"ContentLengthHex", "0x5"},
                                {"ContentLengthTrailingSpace", "5 ", true},
                                {"ContentLengthList", "0, 0"},
                                {"ContentLengthTwoToThe64", "18446744073709551616"},
                                // Twenty digits are no length the server
                                // takes, whatever their value.
                                {"ContentLengthTwentyDigitsOfFive", "00000000000000000005", true}}) {
        rows.push_back({length.name,
                        {send(get("Content-Length: " + length.value + "\r\n", "hello"))},
                        refused(400),
                        length.nginxTakesIt ? Expect{{200}, kKept} : refused(400),
                        length.nginxTakesIt ? std::nullopt : std::optional(refused(400))});
    }
    return rows;
}

std::vector<Case> casesFor(Peer peer) {
    std::vector<Case> cases;
    for (const Row& row : table()) {
        const auto& expect = peer == Peer::server  ? row.server
                             : peer == Peer::nginx ? row.nginx
                                                   : row.nginxInFront;
        if (expect) {
            cases.push_back({peer, row, *expect});
        }
    }
    return cases;
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    return info.param.row.name;
}

INSTANTIATE_TEST_SUITE_P(Server, StrictnessTable, ::testing::ValuesIn(casesFor(Peer::server)),
                         caseName);
INSTANTIATE_TEST_SUITE_P(Nginx, StrictnessTable, ::testing::ValuesIn(casesFor(Peer::nginx)),
                         caseName);
INSTANTIATE_TEST_SUITE_P(NginxInFront, StrictnessTable,
                         ::testing::ValuesIn(casesFor(Peer::nginxInFront)), caseName);

}  // namespace
}  // namespace zorivel::sayings

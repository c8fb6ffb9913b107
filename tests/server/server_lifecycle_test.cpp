// Start, stop, reload and the logs of the real server.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "raw_http.h"
#include "retrieval/saying.h"
#include "tests/support/child_process.h"

namespace zorivel::sayings {
namespace {

using namespace testing;
using zorivel::testing::ChildProcess;
using Clock = std::chrono::steady_clock;

// The process id in the name keeps two runs of the test program apart: "reload.tsv" in process
// 4242 becomes lifecycle-4242-reload.tsv. Only the path is made here; the tests create and remove
// what it names.
std::filesystem::path tempFile(const std::string& name) {
    return std::filesystem::path(::testing::TempDir()) /
           ("lifecycle-" + std::to_string(::getpid()) + "-" + name);
}

// The temporary stream is flushed and closed at the end of the statement, so a signal sent after
// the return finds the whole text in place.
void writeFile(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// The saying of the page one fresh connection gets.
std::string fetchSaying(int port) {
    const auto answers = parseAnswers(exchangeOnce(port, kGet, 300ms).bytes);
    if (answers.empty()) {
        // A text no test expects, so a missing answer shows up readably in the failed comparison.
        return "(no answer)";
    }
    return std::string(cutSaying(answers[0].body).saying);
}

// The saying of the pages fresh connections get, until it is the one
// expected or 10 s have passed: a reload takes effect between requests.
std::string awaitSaying(int port, const std::string& expected) {
    std::string seen;
    // On a time-out the last saying seen is returned, so the caller's EXPECT_EQ shows what was
    // being served instead.
    for (const auto start = Clock::now(); seen != expected && Clock::now() - start < 10s;) {
        seen = fetchSaying(port);
    }
    return seen;
}

// Splits a log for counting: "a\nb\n" gives two lines, a last line without its newline still
// counts, and empty text gives none.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> all;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        all.push_back(line);
    }
    return all;
}

TEST(Stop, SigtermStopsAcceptingAtOnceAndFinishesTheRequestUnderWay) {
    // Port 0 lets the kernel pick a free port, which waitForListening then reports.
    ChildProcess server({ZORIVEL_SAYINGS_BINARY, "--port", "0"});
    const int port = waitForListening(server);
    ASSERT_GT(port, 0);
    const int underWay = connectLoopback(port);
    ASSERT_GE(underWay, 0);
    // A request line without the blank line that ends the head: no answer may come yet, which
    // leaves the request under way when the signal arrives.
    ASSERT_EQ(exchange(underWay, "GET /saying/ HTTP/1.1\r\n", 300ms).bytes, "");

    server.sendSignal(SIGTERM);
    // Connections are refused as soon as the listening socket is closed.
    int refusedAfter = -1;
    // At most 100 attempts 10 ms apart, about a second. That stays within the 2 s of grace the
    // stop gives, so the request above can still be completed afterwards.
    for (int attempt = 0; attempt < 100 && refusedAfter < 0; ++attempt) {
        const int fd = connectLoopback(port);
        if (fd < 0) {
            refusedAfter = attempt;
        } else {
            ::close(fd);
            std::this_thread::sleep_for(10ms);
        }
    }
    EXPECT_GE(refusedAfter, 0) << "still accepting a second after SIGTERM";

    // The Host field and the blank line complete the head begun before SIGTERM, so this answer can
    // only have been made during the stop.
    const Received rest = exchange(underWay, "Host: 127.0.0.1\r\n\r\n", 500ms);
    ::close(underWay);
    const auto answers = parseAnswers(rest.bytes);
    ASSERT_EQ(answers.size(), 1u) << rest.bytes;
    EXPECT_EQ(answers[0].statusLine, "HTTP/1.1 200 OK");

    EXPECT_EQ(server.waitForExit(kPatience), 0);
    // Read after the exit, when nothing more can be logged: one line for the start and one for the
    // stop.
    const auto logged = lines(server.readErrors());
    ASSERT_EQ(logged.size(), 2u);
    // regex_match must cover the whole line. The count is that of the collection served when no
    // --sayings is given, so it changes along with that collection.
    EXPECT_TRUE(std::regex_match(
        logged[0], std::regex("zorivel-sayings: serving 78 sayings from .*sayings\\.tsv on "
                              "http://127\\.0\\.0\\.1:[0-9]+/saying/")))
        << logged[0];
    EXPECT_EQ(logged[1], "zorivel-sayings: stopped on SIGTERM");
}

// Connections the kernel has taken into the backlog before SIGTERM, each
// with its request sent, are accepted and answered before the listening
// socket closes, not reset by its close.
TEST(Stop, SigtermAnswersTheConnectionsAlreadyInTheBacklog) {
    ChildProcess server({ZORIVEL_SAYINGS_BINARY, "--port", "0", "--threads", "1"});
    const int port = waitForListening(server);
    ASSERT_GT(port, 0);
    // Stopped, the server accepts nothing: the kernel queues them all.
    server.sendSignal(SIGSTOP);
    // The kernel completes the handshakes and buffers the requests on its own, but only as far as
    // the listening backlog reaches: this number has to fit into it.
    constexpr int kQueued = 300;
    std::vector<int> fds;
    for (int i = 0; i < kQueued; ++i) {
        const int fd = connectLoopback(port);
        ASSERT_GE(fd, 0) << i;
        fds.push_back(fd);
        ASSERT_EQ(::send(fd, kGet.data(), kGet.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(kGet.size()));
    }
    // SIGTERM stays pending while the process is stopped, so on SIGCONT the server finds the stop
    // request and the full queue together. In the other order it could accept connections before
    // it knew of the stop.
    server.sendSignal(SIGTERM);
    server.sendSignal(SIGCONT);
    int answered = 0;
    for (const int fd : fds) {
        // Nothing is left to send, as the request went out while the server was stopped; this only
        // collects the answer.
        const Received received = exchange(fd, "", 200ms);
        ::close(fd);
        const auto answers = parseAnswers(received.bytes);
        // A reset, an empty or a cut-off exchange counts as 0, so a single lost connection makes
        // the sum fall short of kQueued.
        answered += answers.size() == 1 && answers[0].statusLine == "HTTP/1.1 200 OK" ? 1 : 0;
    }
    EXPECT_EQ(answered, kQueued);
    EXPECT_EQ(server.waitForExit(kPatience), 0);
}

TEST(Stop, AStalledRequestDoesNotHoldTheStopPastItsGrace) {
    // A head time-out of 60 s is far beyond the test's own 10 s limit, so only the grace of the
    // stop can end the stalled request.
    ChildProcess server({ZORIVEL_SAYINGS_BINARY, "--port", "0", "--head-timeout", "60"});
    const int port = waitForListening(server);
    ASSERT_GT(port, 0);
    const int stalled = connectLoopback(port);
    ASSERT_GE(stalled, 0);
    ASSERT_EQ(exchange(stalled, "GET /saying/ HTTP/1.1\r\n", 300ms).bytes, "");
    const auto start = Clock::now();

    server.sendSignal(SIGINT);
    EXPECT_EQ(server.waitForExit(kPatience), 0);
    EXPECT_LT(Clock::now() - start, 10s);
    ::close(stalled);
    const auto logged = lines(server.readErrors());
    ASSERT_EQ(logged.size(), 2u);
    // The part after the semicolon appears because a request was cut off; the stop that finished
    // its request, tested above, logs the line without it.
    EXPECT_EQ(logged[1],
              "zorivel-sayings: stopped on SIGINT; answers still under way after 2 s were cut off");
}

TEST(Reload, SighupSwitchesToTheNewCollectionAndABrokenFileKeepsTheOld) {
    const auto file = tempFile("reload.tsv");
    // Saying and author are separated by a tab, one pair a line. With a single saying in the file,
    // each page shows which collection is being served.
    writeFile(file, "First saying\tFirst author\n");
    ChildProcess server({ZORIVEL_SAYINGS_BINARY, "--port", "0", "--sayings", file.string()});
    const int port = waitForListening(server);
    ASSERT_GT(port, 0);
    EXPECT_EQ(fetchSaying(port), "First saying");

    writeFile(file, "Second saying\tSecond author\n");
    server.sendSignal(SIGHUP);
    EXPECT_EQ(awaitSaying(port, "Second saying"), "Second saying");

    writeFile(file, "Second saying\tSecond author\nno tab on this line\n");
    server.sendSignal(SIGHUP);
    // The refusal is logged once the reload has been tried and given up.
    EXPECT_TRUE(server.waitForErrorText("reload refused", kPatience)) << server.err();
    EXPECT_EQ(fetchSaying(port), "Second saying");

    server.sendSignal(SIGTERM);
    EXPECT_EQ(server.waitForExit(kPatience), 0);
    const auto logged = lines(server.readErrors());
    // The start, the reload, the refusal and the stop, one line each.
    ASSERT_EQ(logged.size(), 4u) << server.readErrors();
    EXPECT_EQ(logged[1], "zorivel-sayings: reloaded 1 saying from " + file.string());
    // The message names the file and the line at fault: the second line has no tab, hence ":2:".
    EXPECT_EQ(logged[2],
              "zorivel-sayings: reload refused, still serving the previous collection: " +
                  file.string() + ":2: no tab between saying and author");
    EXPECT_EQ(logged[3], "zorivel-sayings: stopped on SIGTERM");
    std::filesystem::remove(file);
}

// A reload reads the collections as the start did: the same options, the
// same warnings.
TEST(Reload, ReadsADirectoryWithTheOptionsOfTheStart) {
    const auto dir = tempFile("fortunes");
    std::filesystem::create_directories(dir);
    const auto file = dir / "only-o";  // offensive by its name
    writeFile(file, "First saying.\n%\nbell\x01\n");
    ChildProcess server(
        {ZORIVEL_SAYINGS_BINARY, "--port", "0", "--offensive", "--sayings", dir.string()});
    const int port = waitForListening(server);
    ASSERT_GT(port, 0);
    EXPECT_EQ(fetchSaying(port), "First saying.");

    writeFile(file, "Second saying.\n%\nbell\x01\n");
    server.sendSignal(SIGHUP);
    EXPECT_EQ(awaitSaying(port, "Second saying."), "Second saying.");

    server.sendSignal(SIGTERM);
    EXPECT_EQ(server.waitForExit(kPatience), 0);
    const auto logged = lines(server.readErrors());
    // The warning and the serving line of the start, the warning and the reloaded line of the
    // reload, then the stop. The same warning at 0 and 2 shows that the reload read the directory
    // in the same way.
    ASSERT_EQ(logged.size(), 5u) << server.readErrors();
    const std::string skipped = "zorivel-sayings: " + file.string() +
                                ": 1 of 2 entries skipped (line 3: control character)";
    EXPECT_EQ(logged[0], skipped);
    EXPECT_EQ(logged[2], skipped);
    EXPECT_EQ(logged[3], "zorivel-sayings: reloaded 1 saying from " + dir.string());
    std::filesystem::remove_all(dir);
}

TEST(AccessLog, OneLinePerRequestOnlyWhenAskedFor) {
    const auto log = tempFile("access.log");
    std::filesystem::remove(log);
    ChildProcess server({ZORIVEL_SAYINGS_BINARY, "--port", "0", "--access-log", log.string()});
    const int port = waitForListening(server);
    ASSERT_GT(port, 0);
    // Two requests pipelined on one connection and a third on the next, so three lines are due, in
    // this order.
    exchangeOnce(port, kGet + "HEAD /elsewhere HTTP/1.1\r\nHost: a\r\n\r\n", 300ms);
    exchangeOnce(port, "DELETE /\"quoted\" HTTP/1.1\r\nHost: a\r\n\r\n", 300ms);
    server.sendSignal(SIGTERM);
    // The log is read only after the exit, when its lines have all been written.
    ASSERT_EQ(server.waitForExit(kPatience), 0);

    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    const auto logged = lines(text);
    ASSERT_EQ(logged.size(), 3u) << text;
    const std::string stamp =
        R"(127\.0\.0\.1 - - \[\d\d/[A-Z][a-z]{2}/\d{4}:\d\d:\d\d:\d\d \+0000\] )";
    EXPECT_TRUE(
        std::regex_match(logged[0], std::regex(stamp + R"("GET /saying/ HTTP/1\.1" 200 \d+)")))
        << logged[0];
    EXPECT_TRUE(
        std::regex_match(logged[1], std::regex(stamp + R"("HEAD /elsewhere HTTP/1\.1" 404 \d+)")))
        << logged[1];
    // The quotes of the path are logged as \x22, so they cannot be taken for the end of the quoted
    // request.
    EXPECT_TRUE(std::regex_match(
        logged[2], std::regex(stamp + R"("DELETE /\\x22quoted\\x22 HTTP/1\.1" 405 \d+)")))
        << logged[2];
    std::filesystem::remove(log);
}

// Lines of many threads at once each whole, none lost; after a rotation
// and SIGHUP they go to the new file.
TEST(AccessLog, ConcurrentLinesStayWholeAndARotationTakesTheNext) {
    const auto log = tempFile("access-concurrent.log");
    const auto rotated = tempFile("access-concurrent.log.1");
    std::filesystem::remove(log);
    std::filesystem::remove(rotated);
    ChildProcess server({ZORIVEL_SAYINGS_BINARY, "--port", "0", "--threads", "4",
                         "--access-log", log.string()});
    const int port = waitForListening(server);
    ASSERT_GT(port, 0);
    constexpr int kClients = 8, kEach = 50;
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([port] {
            std::string pipelined;
            for (int i = 0; i < kEach; ++i) {
                // The query grows from 0 to 49 letters, so the lines differ in length and a mixed
                // or torn one fails the pattern below.
                pipelined += "GET /saying/?" + std::string(static_cast<std::size_t>(i), 'q') +
                             " HTTP/1.1\r\nHost: a\r\n\r\n";
            }
            exchangeOnce(port, pipelined, 300ms);
        });
    }
    for (auto& client : clients) {
        client.join();
    }
    auto readLines = [](const std::filesystem::path& file) {
        std::ifstream in(file);
        return lines(std::string((std::istreambuf_iterator<char>(in)), {}));
    };
    const std::regex whole(
        R"(127\.0\.0\.1 - - \[[^\]]+\] "GET /saying/\?q* HTTP/1\.1" 200 \d+)");
    // Written once the loops' turns end: soon, not at once.
    std::vector<std::string> logged;
    // Up to 100 waits of 20 ms, 2 s in all, for the 8 * 50 = 400 lines.
    for (int wait = 0; wait < 100 && logged.size() < kClients * kEach; ++wait) {
        std::this_thread::sleep_for(20ms);
        logged = readLines(log);
    }
    ASSERT_EQ(logged.size(), std::size_t{kClients * kEach});
    for (const std::string& line : logged) {
        EXPECT_TRUE(std::regex_match(line, whole)) << line;
    }

    // A rename does not disturb a file already open: the server would go on writing to the rotated
    // one until SIGHUP makes it open the old name anew.
    std::filesystem::rename(log, rotated);
    server.sendSignal(SIGHUP);
    // The next request must wait for the reload, or its line could still land in the rotated file.
    ASSERT_TRUE(server.waitForErrorText("reloaded", kPatience)) << server.readErrors();
    exchangeOnce(port, kGet, 300ms);
    server.sendSignal(SIGTERM);
    ASSERT_EQ(server.waitForExit(kPatience), 0);
    EXPECT_EQ(readLines(rotated).size(), std::size_t{kClients * kEach});
    EXPECT_EQ(readLines(log).size(), 1u);
    std::filesystem::remove(log);
    std::filesystem::remove(rotated);
}

TEST(Version, PrintsTheVersion) {
    ChildProcess version({ZORIVEL_SAYINGS_BINARY, "--version"});
    // The line is optional: without one the check fails and prints "(nothing)" instead of reading
    // an empty value.
    const auto line = version.readLine(kPatience);
    EXPECT_TRUE(line && std::regex_match(*line, std::regex(R"(zorivel-sayings \d+\.\d+\.\d+)")))
        << line.value_or("(nothing)");
    EXPECT_EQ(version.waitForExit(kPatience), 0);
}

}  // namespace
}  // namespace zorivel::sayings

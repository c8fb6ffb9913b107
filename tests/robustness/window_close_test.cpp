// Closing the window while a press runs, in each phase of its request, ends
// the process within a second, cleanly: exit status 0 and no sanitizer
// report on its error output. The window runs in a process of its own:
// zorivel_close_probe loads the program's window module as the program does,
// clicks the button, and closes the window on SIGUSR1 as its close box would.
//
// Resolving cannot be held up on purpose here (no resolver of the test's
// own), so that phase is played by closing in the same turn of the event
// loop as the click, while the request is only starting.

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "retrieval/http/client_options.h"
#include "retrieval/saying.h"
#include "tests/support/child_process.h"
#include "tests/robustness/hostile_server.h"
#include "tests/support/full_listener.h"

namespace zorivel::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Peer = HostileServer::Peer;

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// What the sanitizers write when they find something; Qt's own notes (a
// missing runtime directory, say) are no finding.
bool hasSanitizerReport(const std::string& err) {
    return err.find("Sanitizer") != std::string::npos ||
           err.find("runtime error:") != std::string::npos;
}

void expectCleanExitWithinASecond(ChildProcess& window, Clock::time_point closedAt) {
    ASSERT_TRUE(window.waitForEnd(5s)) << "the window's process is still running";
    EXPECT_LT(Clock::now() - closedAt, 1s);
    EXPECT_TRUE(window.exitedNormally()) << "signal " << window.signal();
    EXPECT_EQ(window.exitCode(), 0);
    EXPECT_FALSE(hasSanitizerReport(window.err())) << window.err();
}

TEST(ClosingTheWindow, WhileTheRequestStarts) {
    HostileServer server({[](Peer& peer) { peer.holdOpen(); }});
    ChildProcess window({ZORIVEL_CLOSE_PROBE, "--url", server.url(), "--close-at-once"},
                        {.environment = {"QT_QPA_PLATFORM=offscreen"}});
    const auto start = Clock::now();
    ASSERT_TRUE(window.waitForEnd(5s));
    // Start-up is part of this run; the close itself comes right after the click.
    EXPECT_TRUE(window.exitedNormally()) << "signal " << window.signal();
    EXPECT_EQ(window.exitCode(), 0);
    EXPECT_FALSE(hasSanitizerReport(window.err())) << window.err();
    EXPECT_EQ(window.out(), "clicked\n");
    EXPECT_LT(Clock::now() - start, 5s);
}

TEST(ClosingTheWindow, WhileConnecting) {
    FullListener listener;
    ChildProcess window({ZORIVEL_CLOSE_PROBE, "--url", listener.url()},
                        {.environment = {"QT_QPA_PLATFORM=offscreen"}});
    ASSERT_TRUE(eventually([&] { return listener.someoneConnecting(); }, 10s));
    const auto closedAt = Clock::now();
    ::kill(window.pid(), SIGUSR1);
    expectCleanExitWithinASecond(window, closedAt);
}

TEST(ClosingTheWindow, WhileWaitingForTheAnswer) {
    HostileServer server({[](Peer& peer) {
        if (peer.awaitRequest()) {
            peer.mark("request");
            peer.holdOpen();
        }
    }});
    ChildProcess window({ZORIVEL_CLOSE_PROBE, "--url", server.url()},
                        {.environment = {"QT_QPA_PLATFORM=offscreen"}});
    ASSERT_TRUE(server.waitForMark("request", 10s));
    const auto closedAt = Clock::now();
    ::kill(window.pid(), SIGUSR1);
    expectCleanExitWithinASecond(window, closedAt);
}

TEST(ClosingTheWindow, WhileReadingTheBody) {
    HostileServer server({[](Peer& peer) {
        if (peer.awaitRequest() && peer.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" +
                                             std::string(5000, 'x'))) {
            peer.mark("part of the body");
            peer.holdOpen();
        }
    }});
    ChildProcess window({ZORIVEL_CLOSE_PROBE, "--url", server.url()},
                        {.environment = {"QT_QPA_PLATFORM=offscreen"}});
    ASSERT_TRUE(server.waitForMark("part of the body", 10s));
    const auto closedAt = Clock::now();
    ::kill(window.pid(), SIGUSR1);
    expectCleanExitWithinASecond(window, closedAt);
}

// A sound page of the body limit, nearly all one saying: the close comes
// while the page is taken in and refused, and still works at once.
TEST(ClosingTheWindow, WhileAPageOfTheBodyLimitIsHandled) {
    HostileServer server({[](Peer& peer) {
        const std::size_t bodyBytes = http::Limits::maxBody;
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(bodyBytes) +
                                 "\r\n\r\n" + std::string(kTextMarker);
        if (!peer.awaitRequest() || !peer.send(head))
            return;
        const std::string block(1024 * 1024, 'x');
        for (std::size_t left = bodyBytes - kTextMarker.size(); left > 0;) {
            const std::size_t piece = std::min(left, block.size());
            if (!peer.send(std::string_view(block).substr(0, piece)))
                return;
            left -= piece;
        }
        peer.mark("page sent");
        peer.holdOpen();
    }});
    ChildProcess window({ZORIVEL_CLOSE_PROBE, "--url", server.url()},
                        {.environment = {"QT_QPA_PLATFORM=offscreen"}});
    ASSERT_TRUE(server.waitForMark("page sent", 30s));
    const auto closedAt = Clock::now();
    ::kill(window.pid(), SIGUSR1);
    expectCleanExitWithinASecond(window, closedAt);
}

}  // namespace
}  // namespace zorivel::testing

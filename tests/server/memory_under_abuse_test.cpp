// The server's memory under a flood of oversized and malformed requests: it
// cuts each one off early and its resident size stays where it was.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "raw_http.h"
#include "tests/support/child_process.h"

namespace zorivel::sayings {
namespace {

using namespace testing;
using zorivel::testing::ChildProcess;

// AddressSanitizer keeps freed memory in quarantine; a small one keeps the
// figures about the server.
ChildProcess::Options smallQuarantine() {
    return {.environment = {"ASAN_OPTIONS=quarantine_size_mb=4:detect_leaks=0"}};
}

TEST(MemoryUnderAbuse, EndlessHeaderLinesAreCutOffWith431) {
    ChildProcess server({ZORIVEL_SAYINGS_BINARY, "--port", "0"}, smallQuarantine());
    const int port = waitForListening(server);
    ASSERT_GT(port, 0);
    const int fd = connectLoopback(port);
    ASSERT_GE(fd, 0);
    const std::string start = "GET /saying/ HTTP/1.1\r\nHost: a\r\n";
    ASSERT_GT(::send(fd, start.data(), start.size(), MSG_NOSIGNAL), 0);

    // Header lines for as long as the server takes them, at most 16 MiB.
    const std::string line = "X-Endless: " + std::string(90, 'e') + "\r\n";
    std::size_t sent = 0;
    std::string received;
    bool closed = false;
    while (!closed && sent < (16u << 20)) {
        pollfd entry{fd, POLLIN | POLLOUT, 0};
        if (::poll(&entry, 1, 20'000) <= 0) {
            break;
        }
        if ((entry.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            char buffer[4096];
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got <= 0) {
                closed = got == 0 || errno != EAGAIN;
            } else {
                received.append(buffer, static_cast<std::size_t>(got));
            }
        } else if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT) > 0) {
            sent += line.size();
        }
    }
    ::close(fd);
    EXPECT_TRUE(closed);
    EXPECT_LT(sent, 1u << 20);
    EXPECT_TRUE(received.starts_with("HTTP/1.1 431 ")) << received;
}

TEST(MemoryUnderAbuse, AFloodOfBadRequestsLeavesMemoryFlat) {
    ChildProcess server({ZORIVEL_SAYINGS_BINARY, "--port", "0", "--threads", "2"},
                        smallQuarantine());
    const int port = waitForListening(server);
    ASSERT_GT(port, 0);
    const std::string get = "GET /saying/ HTTP/1.1\r\nHost: a\r\n\r\n";
    std::string pipelined;
    for (int i = 0; i < 20; ++i) {
        pipelined += get;
    }
    const std::vector<std::string> abuses{
        get + "GET /saying/ HTTP/1.1\r\nHost: a\r\n" + std::string(20000, 'h') + "\r\n\r\n",
        "GET /" + std::string(30000, 'l') + " HTTP/1.1\r\nHost: a\r\n\r\n",
        "GET /saying/ HTTP/1.1\r\nHost: a\r\nContent-Length: 99999999\r\n\r\n" +
            std::string(30000, 'b'),
        "GET /saying/ HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n8000\r\n" +
            std::string(0x8000, 'c'),
        "GET /saying/ HTTP/1.1\r\nHost: a\r\nX: a\r\n b\r\n\r\n",
        "POST /saying/ HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\n\r\nhello",
        pipelined,
    };
    auto flood = [&](int rounds) {
        for (int round = 0; round < rounds; ++round) {
            for (const std::string& abuse : abuses) {
                exchangeOnce(port, abuse, 50ms);
            }
        }
    };
    // Enough to settle the server's heap (and to fill AddressSanitizer's
    // quarantine, in a sanitized build) ...
    flood(100);
    const std::size_t settled = zorivel::testing::processStatusKib(server.pid(), "VmRSS");
    // ... then as many again.
    flood(100);
    const std::size_t after = zorivel::testing::processStatusKib(server.pid(), "VmRSS");
    const std::size_t peak = zorivel::testing::processStatusKib(server.pid(), "VmHWM");
    RecordProperty(
        "resident_kib_settled_after_peak",
        std::to_string(settled) + " " + std::to_string(after) + " " + std::to_string(peak));
    // As many bad requests again cost no more than a few pages.
    EXPECT_LE(after, settled + 4096)
        << "resident " << settled << " KiB, then " << after << " KiB; peak " << peak << " KiB";
}

}  // namespace
}  // namespace zorivel::sayings

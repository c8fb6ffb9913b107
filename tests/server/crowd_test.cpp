// Many connections at once: idle kept connections and slowloris clients that
// trickle their heads must not keep a new client from being answered.
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "raw_http.h"
#include "tests/support/child_process.h"
#include "tests/support/open_files.h"

namespace zorivel::sayings {
namespace {

using namespace testing;
using zorivel::testing::ChildProcess;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kIdle = 10'000;
constexpr std::size_t kSlow = 1'000;
constexpr std::size_t kNewClients = 50;
// Room for the crowd in this process, and in the server for it and the
// new clients.
constexpr rlim_t kFilesNeeded = kIdle + kSlow + kNewClients + 100;

// A loopback source address per thousand connections, so that no address
// reaches the per-address cap.
std::string sourceAddress(int group, std::size_t index) {
    return "127.0." + std::to_string(group) + "." + std::to_string(1 + index / 1000);
}

class Sockets {
public:
    ~Sockets() {
        for (int fd : fds_) {
            ::close(fd);
        }
    }
    void add(int fd) { fds_.push_back(fd); }
    const std::vector<int>& all() const { return fds_; }

private:
    std::vector<int> fds_;
};

TEST(Crowd, TenThousandIdleAndAThousandSlowClientsLeaveNewClientsAnswered) {
    if (const std::string why = zorivel::testing::raiseOpenFilesTo(kFilesNeeded); !why.empty()) {
        GTEST_SKIP() << why;
    }

    // Long time limits, so that the crowd stays for the whole test.
    ChildProcess server(
        {ZORIVEL_SAYINGS_BINARY, "--port", "0", "--head-timeout", "300", "--idle-timeout", "300"});
    const int port = waitForListening(server);
    ASSERT_GT(port, 0);
    const std::size_t startKib = zorivel::testing::processStatusKib(server.pid(), "VmRSS");

    Sockets idle;
    for (std::size_t i = 0; i < kIdle; ++i) {
        const int fd = connectLoopback(port, sourceAddress(1, i).c_str());
        ASSERT_GE(fd, 0) << "idle connection " << i;
        idle.add(fd);
        ASSERT_EQ(::send(fd, kGet.data(), kGet.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(kGet.size()));
        ASSERT_TRUE(zorivel::testing::readSayingAnswer(fd)) << "idle connection " << i;
    }
    const std::size_t idleKib = zorivel::testing::processStatusKib(server.pid(), "VmRSS");

    Sockets slow;
    const std::string slowStart = "GET /saying/ HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    for (std::size_t i = 0; i < kSlow; ++i) {
        const int fd = connectLoopback(port, sourceAddress(2, i).c_str());
        ASSERT_GE(fd, 0) << "slow connection " << i;
        slow.add(fd);
        ::send(fd, slowStart.data(), slowStart.size(), MSG_NOSIGNAL);
    }

    Clock::duration slowest{};
    for (std::size_t i = 0; i < kNewClients; ++i) {
        // The slow clients go on trickling between the new ones.
        for (int fd : slow.all()) {
            ::send(fd, "s", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        const auto start = Clock::now();
        const int fd = connectLoopback(port, "127.0.3.1");
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::send(fd, kGet.data(), kGet.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(kGet.size()));
        const bool answered = zorivel::testing::readSayingAnswer(fd);
        const auto took = Clock::now() - start;
        ::close(fd);
        ASSERT_TRUE(answered) << "new client " << i;
        slowest = std::max(slowest, took);
    }
    EXPECT_LT(slowest, 1s);

    // The crowd is still there and still served.
    for (std::size_t i = 0; i < kIdle; i += kIdle / 10) {
        const int fd = idle.all()[i];
        ASSERT_EQ(::send(fd, kGet.data(), kGet.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(kGet.size()));
        EXPECT_TRUE(zorivel::testing::readSayingAnswer(fd)) << "idle connection " << i;
    }
    const std::size_t crowdKib = zorivel::testing::processStatusKib(server.pid(), "VmRSS");
    RecordProperty(
        "slowest_new_client_us",
        std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(slowest).count()));
    RecordProperty(
        "server_kib_start_idle_crowd",
        std::to_string(startKib) + " " + std::to_string(idleKib) + " " + std::to_string(crowdKib));
    std::cout << "server resident: " << startKib << " KiB at start, " << idleKib << " KiB with "
              << kIdle << " idle, " << crowdKib << " KiB with the slow ones too; slowest new "
              << "client " << std::chrono::duration_cast<std::chrono::microseconds>(slowest).count()
              << " us\n";
}

}  // namespace
}  // namespace zorivel::sayings

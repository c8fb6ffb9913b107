// The sayings server's memory and caps against nginx on the same cores:
// resident memory per idle kept connection, resident memory once a crowd
// alone, and once a crowd and a series of attacks, have come and gone, and how a probe from another
// address is served while three addresses hold more busy connections than
// the cap allows.
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/busy_clients.h"
#include "bench/goal.h"
#include "bench/server_peers.h"
#include "tests/support/loopback_client.h"

namespace {

using namespace zorivel::bench;
using zorivel::testing::connectLoopback;
using zorivel::testing::readSayingAnswer;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kIdle = 10'000;
constexpr std::size_t kSlow = 1'000;
// Connections per kind of attack: attack() opens them 200 at a time, so 1,000 makes five batches.
constexpr std::size_t kAttacksEach = 1'000;
constexpr std::size_t kProbes = 200;
// The empty line ends the head, so copies of this string can be strung together as pipelined
// requests. HTTP/1.1 keeps the connection open unless told otherwise, which the idle crowd relies
// on.
const std::string kGet = "GET /saying/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

std::string source(int group, std::size_t index) {
    return "127.0." + std::to_string(group) + "." + std::to_string(1 + index / 1000);
}

// Lifts the soft limit to the hard one. Child processes inherit it, so this has to run before the
// servers start.
void raiseFileLimit() {
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
    // 11,500 descriptors: the idle and slow crowds together, plus 500 to cover an attack batch of
    // 200 opened on top of them and what else the process has open.
    if (files.rlim_cur < kIdle + kSlow + 500) {
        throw std::runtime_error("the open-file limit is too low for the crowd");
    }
}

// Owns its descriptors and closes them at the end of its scope, which is how a crowd leaves in the
// measurements below. A copy would close the same numbers twice, and by then one may belong to
// another socket.
class Sockets {
public:
    Sockets() = default;
    Sockets(const Sockets&) = delete;
    Sockets& operator=(const Sockets&) = delete;
    ~Sockets() { closeAll(); }
    void add(int fd) { fds_.push_back(fd); }
    void closeAll() {
        for (const int fd : fds_) {
            ::close(fd);
        }
        // Emptied so that the destructor, which calls this again, closes nothing a second time.
        fds_.clear();
    }
    const std::vector<int>& all() const { return fds_; }

private:
    std::vector<int> fds_;
};

// kIdle connections that each got one page and stay open.
void openIdle(const Server& server, Sockets& idle) {
    for (std::size_t i = 0; i < kIdle; ++i) {
        const int fd = connectLoopback(server.port(), source(1, i).c_str());
        // One failure ends the measurement, because the figures divide by kIdle or speak of a full
        // crowd. Reading the answer first also means that each connection is idle, not waiting,
        // when the next one opens.
        if (fd < 0 || ::send(fd, kGet.data(), kGet.size(), MSG_NOSIGNAL) <= 0 ||
            !readSayingAnswer(fd)) {
            throw std::runtime_error("idle connection " + std::to_string(i) + " failed");
        }
        idle.add(fd);
    }
}

// Runs before each baseline, so that what the server allocates for its first clients isn't counted
// as growth. The connections come one after another, from an address that source() yields for none
// of the groups used here.
void warm(const Server& server) {
    for (int i = 0; i < 100; ++i) {
        const int fd = connectLoopback(server.port(), "127.0.3.1");
        ::send(fd, kGet.data(), kGet.size(), MSG_NOSIGNAL);
        readSayingAnswer(fd);
        ::close(fd);
    }
}

// Resident growth per idle kept connection, in KiB.
double idleConnectionKib(const Server& server) {
    warm(server);
    const std::size_t before = residentKib(server.pid(), server.hasWorkers());
    Sockets idle;
    openIdle(server, idle);
    // Must be read while `idle` is still in scope, with the whole crowd connected.
    const std::size_t with = residentKib(server.pid(), server.hasWorkers());
    // The sizes are unsigned, so min() turns a shrinking server into 0 instead of a huge number.
    // Growth from 4,000 to 9,000 KiB gives 5,000 / 10,000 = 0.5 KiB a connection.
    return static_cast<double>(with - std::min(with, before)) / kIdle;
}

// Resident memory over `start` once what was closed has been given back:
// that shows within a few seconds, and the last figure counts.
double settledRatio(const Server& server, std::size_t start) {
    double ratio = 0;
    for (const auto until = Clock::now() + std::chrono::seconds(10); Clock::now() < until;) {
        ratio = static_cast<double>(residentKib(server.pid(), server.hasWorkers())) /
                static_cast<double>(start);
        // Back at the starting size, there is nothing left to wait for. A server that stays above
        // it is sampled every 200 ms for the full ten seconds.
        if (ratio <= 1.0) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return ratio;
}

// Resident memory once a crowd of kIdle kept connections has come and
// gone, over the resident memory idle before it.
double afterCrowd(const Server& server) {
    warm(server);
    const std::size_t start = residentKib(server.pid(), server.hasWorkers());
    {
        // The inner scope closes the crowd before settledRatio() starts to look.
        Sockets idle;
        openIdle(server, idle);
    }
    return settledRatio(server, start);
}

// Sends each of `count` connections `request`, reading whatever comes
// back, 200 at a time.
void attack(const Server& server, const std::string& request, std::size_t count) {
    for (std::size_t done = 0; done < count;) {
        Sockets batch;
        // `done` advances even when a connection fails, so the loop ends against a server that
        // refuses them all.
        for (std::size_t i = 0; i < 200 && done < count; ++i, ++done) {
            const int fd = connectLoopback(server.port(), source(4, done % 4000).c_str());
            if (fd < 0) {
                continue;
            }
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            batch.add(fd);
        }
        for (const int fd : batch.all()) {
            // A server may leave an unfinished request unanswered, so each read gives up after two
            // seconds. An answer, a close, a reset and a timeout all count alike here.
            timeval patience{2, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
            char buffer[16384];
            ::recv(fd, buffer, sizeof buffer, 0);
        }
    }
}

// A complete request with an oversized head: header lines of 113 to 115 bytes are added until it
// reaches 64 KiB, which takes 571 of them.
std::string flood() {
    std::string head = "GET /saying/ HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (int i = 0; head.size() < 64 * 1024; ++i) {
        head += "X-Flood-" + std::to_string(i) + ": " + std::string(100, 'f') + "\r\n";
    }
    return head + "\r\n";
}

// Resident memory after the crowd and the attacks have closed, over the
// resident memory idle before them.
double afterAttacks(const Server& server) {
    warm(server);
    const std::size_t start = residentKib(server.pid(), server.hasWorkers());
    {
        // Both crowds stay open throughout the attacks, and close with this scope before the
        // memory is read again.
        Sockets idle, slow;
        openIdle(server, idle);
        // Has no line end after X-Slow, so the server keeps waiting for the rest of the head.
        const std::string slowStart = "GET /saying/ HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
        for (std::size_t i = 0; i < kSlow; ++i) {
            const int fd = connectLoopback(server.port(), source(2, i).c_str());
            ::send(fd, slowStart.data(), slowStart.size(), MSG_NOSIGNAL);
            slow.add(fd);
        }
        attack(server, flood(), kAttacksEach);
        // Announces a body of 1,000,000 bytes but sends at most 60,000, so the request stays
        // incomplete until the connection closes.
        attack(server,
               "GET /saying/ HTTP/1.1\r\nHost: a\r\nContent-Length: 1000000\r\n\r\n" +
                   std::string(60'000, 'b'),
               kAttacksEach);
        // 32 requests of 42 bytes, 1,344 in all, go out in one send; attack() reads at most 16 KiB
        // of the answers before it closes.
        std::string pipelined;
        for (int i = 0; i < 32; ++i) {
            pipelined += kGet;
        }
        attack(server, pipelined, kAttacksEach);
    }
    return settledRatio(server, start);
}

// Whether a 200 with the whole page comes on fd within `ms`.
bool pageWithin(int fd, int ms) {
    // One deadline for the whole page, so an answer that trickles in can't extend it with each
    // piece.
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    std::string bytes;
    // Searches all the bytes so far, since the end marker may be split between two reads.
    while (bytes.find("</html>\n") == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        pollfd entry{fd, POLLIN, 0};
        char buffer[4096];
        if (left <= 0 || ::poll(&entry, 1, static_cast<int>(left)) <= 0) {
            return false;
        }
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            return false;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    // Checked last, so a complete page with another status still counts as a failure.
    return bytes.starts_with("HTTP/1.1 200 OK\r\n");
}

// The share of kProbes fresh requests from 127.0.0.5, one after another,
// answered 200 within a second while 127.0.0.2-4 hold 400 busy connections
// each.
double probeShare(const Server& server, BusyClients::Mode mode) {
    // 1,200 connections against a cap of 1,000. They stay busy until the function returns, through
    // every probe.
    const BusyClients busy(server.port(), {"127.0.0.2", "127.0.0.3", "127.0.0.4"}, 400, mode);
    // Let the crowd reach the cap before the probes start.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::size_t answered = 0;
    for (std::size_t i = 0; i < kProbes; ++i) {
        const int fd = connectLoopback(server.port(), "127.0.0.5");
        // Still counts as unanswered, since the share divides by kProbes: 190 answers of 200 give
        // 0.95, shown as 95%.
        if (fd < 0) {
            continue;
        }
        if (::send(fd, kGet.data(), kGet.size(), MSG_NOSIGNAL) > 0 && pageWithin(fd, 1000)) {
            ++answered;
        }
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::printf("busy clients got %zu answers meanwhile\n", busy.answered());
    return static_cast<double>(answered) / kProbes;
}

}  // namespace

int main() {
    try {
        raiseFileLimit();
        const Cores cores = pickCores(4);
        std::printf(
            "servers on cores %s; the machine is shared, so every figure is a ratio of "
            "runs side by side\n",
            cores.servers.c_str());
        // Filled by the first server and kept for all the nginx runs, so that both serve the same
        // page.
        std::string page;
        {
            // With timeouts of 600 s the server doesn't drop idle or slow connections while they
            // are being measured.
            const Sayings ours(cores,
                               {.extra = {"--idle-timeout", "600", "--head-timeout", "600"}});
            page = fetchPage(ours.port());
            reportGoal("memory per idle kept connection: zorivel-sayings", idleConnectionKib(ours),
                       "KiB", Better::lower, 0.6);
        }
        {
            const Nginx nginx(cores, page);
            reportFigure("memory per idle kept connection: nginx, master and workers",
                         idleConnectionKib(nginx), "KiB");
        }
        {
            // A new server for each measurement, so memory left from the previous one isn't in its
            // starting figure.
            const Sayings ours(cores,
                               {.extra = {"--idle-timeout", "600", "--head-timeout", "600"}});
            reportGoal("resident after a crowd of 10,000 / idle start: zorivel-sayings",
                       afterCrowd(ours), "", Better::lower, 1.05);
        }
        {
            const Nginx nginx(cores, page);
            reportFigure("resident after a crowd of 10,000 / idle start: nginx", afterCrowd(nginx),
                         "");
        }
        {
            const Sayings ours(cores,
                               {.extra = {"--idle-timeout", "600", "--head-timeout", "600"}});
            reportGoal("resident after the crowd and attacks / idle start: zorivel-sayings",
                       afterAttacks(ours), "", Better::lower, 1.5);
        }
        {
            const Nginx nginx(cores, page);
            reportFigure("resident after the crowd and attacks / idle start: nginx",
                         afterAttacks(nginx), "");
        }
        for (const auto& [mode, busy] :
             {std::pair{BusyClients::Mode::askAgain, "asking again at once"},
              std::pair{BusyClients::Mode::slowHeads, "each with a request under way"}}) {
            const std::string what = std::string(
                                         "probe answered while 3 addresses hold 1,200 "
                                         "connections ") +
                                     busy + ", cap 1000: ";
            {
                const Sayings ours(cores, {.extra = {"--max-connections", "1000"}});
                reportGoal(what + "zorivel-sayings", probeShare(ours, mode) * 100, "%",
                           Better::higher, 95);
            }
            {
                // 1000 connections in all, as many per worker.
                const Nginx nginx(cores, page, {.workerConnections = 1000 / cores.serverCount});
                reportFigure(what + "nginx", probeShare(nginx, mode) * 100, "%");
            }
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "server limits benchmark: %s\n", error.what());
        return 1;
    }
    return 0;
}

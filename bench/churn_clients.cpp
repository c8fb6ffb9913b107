/*
 * Keeps a server busy with short HTTP connections over loopback and times single new connections
 * against it. Each ChurnClients thread connects, runs oneExchange and closes, over and over, until
 * the destructor raises the shared stop flag; exchanges that bring a 200 add to an atomic counter.
 * probeNewClient runs the same exchange once on the caller's thread, so load and probe judge an
 * answer by the same rule.
 */
#include "bench/churn_clients.h"

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <sstream>
#include <string_view>

#include "tests/support/loopback_client.h"

namespace zorivel::bench {

namespace {

using zorivel::testing::connectLoopback;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kGet =
    "GET /saying/ HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";

cpu_set_t cpuSet(const std::string& list) {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::istringstream in(list);
    // std::stoul throws on an entry that does not start with a number; the constructor calls this
    // before it starts a thread, so none is left unjoined.
    for (std::string core; std::getline(in, core, ',');) {
        CPU_SET(static_cast<unsigned>(std::stoul(core)), &set);
    }
    return set;
}

// Sends the GET and reads until the server closes or `deadline` passes;
// whether a 200 came and the server closed in time.
bool oneExchange(int fd, Clock::time_point deadline) {
    if (::send(fd, kGet.data(), kGet.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(kGet.size())) {
        return false;
    }
    std::string head;
    char buffer[16384];
    for (;;) {
        // Worked out again before each poll, so the deadline covers the whole exchange and an
        // answer trickling in cannot stretch it.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd entry{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&entry, 1, static_cast<int>(left)) <= 0) {
            return false;
        }
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            return head.starts_with("HTTP/1.1 200");
        }
        // The status test needs only the first 12 characters. Short reads are joined until 16 are
        // held; after that the body is read and dropped.
        if (head.size() < 16) {
            head.append(buffer, static_cast<std::size_t>(got));
        }
    }
}

}  // namespace

ChurnClients::ChurnClients(int port, const std::vector<std::string>& addresses,
                           const std::string& cpus) {
    const cpu_set_t set = cpuSet(cpus);
    for (const auto& from : addresses) {
        for (int i = 0; i < kThreadsPerAddress; ++i) {
            threads_.emplace_back([this, port, from] { run(port, from); });
            ::pthread_setaffinity_np(threads_.back().native_handle(), sizeof set, &set);
        }
    }
}

ChurnClients::~ChurnClients() {
    // The threads look at the flag between exchanges, so a join can wait for the one in progress,
    // up to its one-second deadline.
    stop_ = true;
    for (auto& thread : threads_) {
        thread.join();
    }
}

void ChurnClients::run(int port, std::string from) {
    while (!stop_) {
        const int fd = connectLoopback(port, from.c_str());
        if (fd < 0) {
            // Refused or out of ports: the churn goes on, not a spin.
            ::usleep(1000);
            continue;
        }
        if (oneExchange(fd, Clock::now() + std::chrono::seconds(1))) {
            ++connections_;
        }
        ::close(fd);
    }
}

double probeNewClient(int port, double limit) {
    const auto start = Clock::now();
    const auto deadline =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limit));
    const int fd = connectLoopback(port, "127.0.0.1");
    const bool answered = fd >= 0 && oneExchange(fd, deadline);
    if (fd >= 0) {
        ::close(fd);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The clock is read after the exchange, so an answer just inside the deadline could measure
    // slightly over the limit; it is capped.
    return answered ? std::min(seconds, limit) : -1;
}

}  // namespace zorivel::bench

/*
 * Keeps a fixed set of loopback connections busy from one thread with a single epoll set. Each
 * connection is opened without blocking, sends its request once it is writable, and then either
 * asks again after a whole answer or trickles header bytes. A connection that fails or is closed
 * is opened again in the same slot, until the destructor sets the stop flag.
 */
#include "bench/busy_clients.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string_view>

namespace zorivel::bench {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kGet = "GET /saying/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
// Has no blank line at the end, so the head stays unfinished; the bytes trickled later only
// lengthen the X-Slow value.
constexpr std::string_view kSlowStart = "GET /saying/ HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";

// A non-blocking connection under way from `from`, or -1.
int startConnection(int port, const std::string& from) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    // The port stays zero, so the kernel picks a free one on the given source address.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // EINPROGRESS is the usual result of a non-blocking connect; how it ended shows up later, as
    // an epoll event.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
         errno != EINPROGRESS)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether bytes hold a whole answer (a head and its Content-Length's body).
bool wholeAnswer(const std::string& bytes) {
    const auto headEnd = bytes.find("\r\n\r\n");
    if (headEnd == std::string::npos) {
        return false;
    }
    const auto length = bytes.find("Content-Length: ");
    // Without a Content-Length in the head, the end of the head counts as the end of the answer.
    if (length == std::string::npos || length > headEnd) {
        return true;
    }
    // 4 skips the blank line and 16 the header's name, colon and space. With the head ending at 80
    // and a length of 100, 184 bytes are needed.
    return bytes.size() >= headEnd + 4 + std::strtoul(bytes.c_str() + length + 16, nullptr, 10);
}

struct Connection {
    int fd = -1;
    std::string from;
    std::string received;
    bool sent = false;
};

}  // namespace

// The thread starts in the initializer and works on copies of the arguments. thread_ is declared
// last, so the flag and the counter exist before run() uses them.
BusyClients::BusyClients(int port, const std::vector<std::string>& addresses,
                         std::size_t perAddress, Mode mode)
    : thread_(
          [this, port, addresses, perAddress, mode] { run(port, addresses, perAddress, mode); }) {}

// The join must come before the members go, since run() reads stop_ and writes answered_.
BusyClients::~BusyClients() {
    stop_ = true;
    thread_.join();
}

void BusyClients::run(int port, std::vector<std::string> addresses, std::size_t perAddress,
                      Mode mode) {
    const std::string_view request = mode == Mode::askAgain ? kGet : kSlowStart;
    const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
    // Filled before the first open() and never resized afterwards, so an index stored in an epoll
    // event keeps naming the same connection.
    std::vector<Connection> connections;
    for (const auto& from : addresses) {
        for (std::size_t i = 0; i < perAddress; ++i) {
            connections.push_back({-1, from, {}, false});
        }
    }
    auto open = [&](std::size_t index) {
        Connection& c = connections[index];
        c.fd = startConnection(port, c.from);
        c.received.clear();
        c.sent = false;
        if (c.fd >= 0) {
            epoll_event event{};
            event.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP;
            event.data.u64 = index;
            ::epoll_ctl(epoll, EPOLL_CTL_ADD, c.fd, &event);
        }
    };
    // Closing the descriptor also takes it out of the epoll set, so open() can register the new
    // one under the same index.
    auto reopen = [&](std::size_t index) {
        ::close(connections[index].fd);
        open(index);
    };
    for (std::size_t i = 0; i < connections.size(); ++i) {
        open(i);
    }
    epoll_event events[256];
    auto nextTrickle = Clock::now() + std::chrono::seconds(1);
    while (!stop_) {
        // The 50 ms limit lets the loop notice stop_, send the trickle and retry failed starts
        // even when no socket has events.
        const int ready = ::epoll_wait(epoll, events, 256, 50);
        for (int e = 0; e < ready; ++e) {
            const std::size_t index = events[e].data.u64;
            Connection& c = connections[index];
            if ((events[e].events & EPOLLOUT) != 0 && !c.sent) {
                // A failed connect ends here too, as the send fails; a partly sent request is not
                // continued but replaced by a new connection.
                if (::send(c.fd, request.data(), request.size(), MSG_NOSIGNAL) !=
                    static_cast<ssize_t>(request.size())) {
                    reopen(index);
                    continue;
                }
                c.sent = true;
                epoll_event event{};
                // Writability is no longer watched: an idle socket is nearly always writable, and
                // epoll would wake the loop constantly.
                event.events = EPOLLIN | EPOLLRDHUP;
                event.data.u64 = index;
                ::epoll_ctl(epoll, EPOLL_CTL_MOD, c.fd, &event);
            }
            if ((events[e].events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) == 0) {
                continue;
            }
            char buffer[16384];
            const ssize_t got = ::recv(c.fd, buffer, sizeof buffer, 0);
            // Zero means the server closed the connection; EAGAIN only means there is nothing to
            // read yet, so the connection stays.
            if (got <= 0) {
                if (got < 0 && errno == EAGAIN) {
                    continue;
                }
                reopen(index);
                continue;
            }
            c.received.append(buffer, static_cast<std::size_t>(got));
            if (mode == Mode::slowHeads) {
                // An answer to a head never finished is a refusal: start
                // over.
                reopen(index);
                continue;
            }
            if (wholeAnswer(c.received)) {
                ++answered_;
                c.received.clear();
                if (::send(c.fd, kGet.data(), kGet.size(), MSG_NOSIGNAL) !=
                    static_cast<ssize_t>(kGet.size())) {
                    reopen(index);
                }
            }
        }
        if (mode == Mode::slowHeads && Clock::now() >= nextTrickle) {
            for (const Connection& c : connections) {
                // Only after the opening part of the head is sent, so that a trickled byte can't
                // come before it.
                if (c.fd >= 0 && c.sent) {
                    ::send(c.fd, "s", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                }
            }
            nextTrickle = Clock::now() + std::chrono::seconds(1);
        }
        // Connections that could not even start are tried again.
        for (std::size_t i = 0; i < connections.size(); ++i) {
            if (connections[i].fd < 0) {
                open(i);
            }
        }
    }
    for (const Connection& c : connections) {
        if (c.fd >= 0) {
            ::close(c.fd);
        }
    }
    ::close(epoll);
}

}  // namespace zorivel::bench

/*
 * Pairs a listening socket with an eventfd so that a thread blocked here can be woken by another.
 * stop() writes to the eventfd and nothing reads it back, so it stays readable and later waits end
 * at once too. acceptNext() goes through wait(), which polls both descriptors, while sleepFor()
 * polls the eventfd alone. The destructor closes both, so threads using them must have finished by
 * then.
 */
#include "tests/support/loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace zorivel::testing {

LoopbackListener::LoopbackListener(const char* who)
    : listenFd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)), stopFd_(eventfd(0, EFD_CLOEXEC)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listenFd_ < 0 || stopFd_ < 0 ||
        bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 ||
        listen(listenFd_, 64) < 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) < 0) {
        const std::string why = std::strerror(errno);
        if (listenFd_ >= 0)
            ::close(listenFd_);
        if (stopFd_ >= 0)
            ::close(stopFd_);
        throw std::runtime_error(std::string(who) + ": " + why);
    }
    port_ = ntohs(addr.sin_port);
}

LoopbackListener::~LoopbackListener() {
    ::close(listenFd_);
    ::close(stopFd_);
}

bool LoopbackListener::wait(int fd, short events, int timeoutMs) const {
    pollfd fds[2] = {{fd, events, 0}, {stopFd_, POLLIN, 0}};
    for (;;) {
        const int n = poll(fds, 2, timeoutMs);
        if (n < 0 && errno == EINTR)
            continue;
        // The stop wins even when fd is ready as well; a timeout (n is 0) also gives false.
        return n > 0 && fds[1].revents == 0;
    }
}

int LoopbackListener::acceptNext() const {
    for (;;) {
        if (!wait(listenFd_, POLLIN, -1))
            return -1;
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        // A connection can be gone again before it is accepted; that goes back to waiting instead
        // of ending the server.
        if (fd < 0)
            continue;
        // Nagle's algorithm with the client's delayed ACK would hold small
        // pieces back some 40 ms, which looks like a stall to short limits.
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return fd;
    }
}

bool LoopbackListener::sleepFor(std::chrono::milliseconds time) const {
    pollfd stop{stopFd_, POLLIN, 0};
    // poll gives 0 only when the whole time has passed.
    return poll(&stop, 1, static_cast<int>(time.count())) == 0;
}

void LoopbackListener::stop() {
    // An eventfd takes its counter as an 8-byte integer, hence the fixed width.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(stopFd_, &one, sizeof one);
}

}  // namespace zorivel::testing

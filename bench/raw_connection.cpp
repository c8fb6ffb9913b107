/*
 * Opens one blocking TCP connection to a local port and moves raw bytes over it, without parsing
 * any HTTP. The caller sends a request with sendAll and then picks the receive method by how the
 * answer ends: at a known size or when the server closes. Received bytes land in buffer_ and are
 * overwritten by the next read, as only their number matters.
 */
#include "bench/raw_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace zorivel::bench {

namespace {

[[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string("raw connection: ") + what + ": " + std::strerror(errno));
}

}  // namespace

RawConnection::RawConnection(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        fail("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0) {
        ::close(fd_);
        fail("connect");
    }
}

RawConnection::~RawConnection() {
    ::close(fd_);
}

void RawConnection::sendAll(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("send");
        }
        // The kernel may take only part of the bytes, so the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void RawConnection::receiveExactly(std::size_t n) {
    while (n > 0) {
        // Never asks for more than is still due, so bytes of a following answer stay in the socket
        // for the next call.
        const ssize_t got = ::recv(fd_, buffer_, n < kBuffer ? n : kBuffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            fail("recv before the end of the answer");
        n -= static_cast<std::size_t>(got);
    }
}

std::size_t RawConnection::receiveUntilClose() {
    std::size_t total = 0;
    for (;;) {
        const ssize_t got = ::recv(fd_, buffer_, kBuffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            fail("recv");
        // Here the server's close is the normal end of the answer, whereas receiveExactly treats
        // it as a failure.
        if (got == 0)
            return total;
        total += static_cast<std::size_t>(got);
    }
}

}  // namespace zorivel::bench

#include "retrieval/http/connection.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "retrieval/http/address_race.h"
#include "retrieval/http/http_error.h"
#include "retrieval/http/url.h"

namespace zorivel::http {

namespace {

using std::chrono::milliseconds;

std::string systemError(int error) {
    return std::strerror(error);
}

// A limit as a person would write it: whole seconds as such, anything else
// in milliseconds, so that a short limit never reads "0 s".
std::string durationText(milliseconds limit) {
    if (limit.count() % 1000 == 0)
        return std::to_string(limit.count() / 1000) + " s";
    return std::to_string(limit.count()) + " ms";
}

milliseconds until(Connection::Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Connection::Clock::now());
    return left.count() > 0 ? left : milliseconds(0);
}

struct AddrInfoDeleter {
    void operator()(addrinfo* p) const { freeaddrinfo(p); }
};

}  // namespace

Connection::Connection(const std::string& host, std::uint16_t port, milliseconds timeout,
                       const Canceller& canceller)
    : host_(host), port_(port), canceller_(canceller) {
    const std::string name = resolverHost(host);
    peerName_ = hostAndPort(host, port);

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = getaddrinfo(name.c_str(), service.c_str(), &hints, &found); rc != 0)
        throw HttpError("cannot resolve host " + host + ": " + gai_strerror(rc));
    std::unique_ptr<addrinfo, AddrInfoDeleter> addresses(found);
    if (canceller_.cancelled())
        throw RequestCancelled();

    // The addresses race as browsers race them, so "localhost" works
    // whether the server listens on 127.0.0.1 or ::1, and a dead first
    // address costs a quarter of a second rather than the whole limit.
    fd_ = connectFirstAnswering(found, host, port, timeout, canceller_);
}

Connection::~Connection() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool Connection::unusable(milliseconds wait) {
    switch (waitFor(fd_, POLLIN, wait, canceller_)) {
        case WaitResult::cancelled:
            throw RequestCancelled();
        case WaitResult::timedOut:
            return false;
        case WaitResult::ready:
            break;
    }
    // Readable while idle: either the server closed, or it sent bytes that
    // belong to no request. Neither may be read as the next answer.
    return true;
}

void Connection::waitReady(short events, milliseconds idleLimit, Clock::time_point deadline) {
    const milliseconds left = until(deadline);
    const bool deadlineFirst = left <= idleLimit;
    switch (waitFor(fd_, events, deadlineFirst ? left : idleLimit, canceller_)) {
        case WaitResult::ready:
            return;
        case WaitResult::cancelled:
            throw RequestCancelled();
        case WaitResult::timedOut:
            if (deadlineFirst)
                throw HttpError("request to " + peerName_ + " took too long: time limit reached");
            throw HttpError("read time-out: no data from " + peerName_ + " for " +
                            durationText(idleLimit));
    }
}

void Connection::sendAll(std::string_view bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n >= 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            throw HttpError("sending to " + peerName_ + " failed: " + systemError(errno));
        waitReady(POLLOUT, until(deadline), deadline);
    }
}

std::size_t Connection::receive(char* data, std::size_t size, milliseconds idleLimit,
                                Clock::time_point deadline) {
    for (;;) {
        const ssize_t n = ::recv(fd_, data, size, 0);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            throw HttpError("receiving from " + peerName_ + " failed: " + systemError(errno));
        waitReady(POLLIN, idleLimit, deadline);
    }
}

}  // namespace zorivel::http

#include "retrieval/http/connection.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "retrieval/http/address_race.h"
#include "retrieval/http/http_error.h"
#include "retrieval/http/tls_client.h"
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

// Whether an idle socket turns readable within `wait`; a cancel throws.
bool readableWithin(int fd, milliseconds wait, const Canceller& canceller) {
    switch (waitFor(fd, POLLIN, wait, canceller)) {
        case WaitResult::cancelled:
            throw RequestCancelled();
        case WaitResult::timedOut:
            return false;
        case WaitResult::ready:
            break;
    }
    return true;
}

struct AddrInfoDeleter {
    void operator()(addrinfo* p) const { freeaddrinfo(p); }
};

}  // namespace

Connection::Connection(const std::string& host, std::uint16_t port, milliseconds timeout,
                       const Canceller& canceller, const PeerAddress* tryFirst)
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
    const RaceWinner winner =
        connectFirstAnswering(found, host, port, timeout, canceller_, tryFirst);
    fd_ = winner.fd;
    address_ = winner.address;
}

Connection::~Connection() {
    tlsStream_.reset();  // before the socket it reads
    if (fd_ >= 0)
        ::close(fd_);
}

void Connection::startTls(const TlsClient& tls, Clock::time_point deadline, milliseconds limit,
                          milliseconds idleLimit) {
    // TLS writes its own records: the client's last handshake message and
    // the request go out in writes of their own, and Nagle would hold the
    // second until the first is acknowledged, a delayed ACK later.
    const int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ZorivelTlsText error{};
    const std::string name = resolverHost(host_);
    tlsStream_ = TlsStream(tls.engine().newStream(tls.handle(), fd_, name.c_str(), port_, &error),
                           TlsStreamFree{&tls.engine()});
    if (tlsStream_ == nullptr)
        throw HttpError(error.text);
    tls_ = &tls.engine();
    for (;;) {
        short events = POLLIN;
        switch (tls_->handshake(tlsStream_.get(), host_.c_str(), &error)) {
            case zorivelTlsDone:
                return;
            case zorivelTlsWantRead:
                break;
            case zorivelTlsWantWrite:
                events = POLLOUT;
                break;
            default:
                throw HttpError(error.text);
        }
        // TCP has connected: a server that then sends nothing is told
        // apart from a slow set-up, by the same no-data limit as reads.
        const milliseconds left = until(deadline);
        const bool deadlineFirst = left <= idleLimit;
        switch (waitFor(fd_, events, deadlineFirst ? left : idleLimit, canceller_)) {
            case WaitResult::cancelled:
                throw RequestCancelled();
            case WaitResult::timedOut:
                if (deadlineFirst)
                    throw HttpError("connecting to " + peerName_ + " took longer than " +
                                    durationText(limit));
                throw HttpError("the TLS handshake with " + host_ + " sent nothing for " +
                                durationText(idleLimit));
            case WaitResult::ready:
                break;
        }
    }
}

bool Connection::resumed() const {
    return tlsStream_ != nullptr && tls_->resumed(tlsStream_.get()) != 0;
}

bool Connection::unusable(milliseconds wait) {
    if (tlsStream_ != nullptr)
        return tlsUnusable(wait);
    if (!readableWithin(fd_, wait, canceller_))
        return false;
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

bool Connection::tlsUnusable(milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    // Bytes the engine already holds are read before the socket is asked:
    // what it read ahead never shows in a poll.
    bool buffered = tls_->pending(tlsStream_.get()) > 0;
    for (bool first = true;; first = false) {
        if (!buffered) {
            const auto left =
                first ? wait : std::chrono::ceil<milliseconds>(deadline - Clock::now());
            if (!readableWithin(fd_, std::max(left, milliseconds(0)), canceller_))
                return false;
        }
        buffered = false;
        // A record came: a message of TLS itself (a session ticket, a key
        // update) leaves the stream as it was; anything else, bytes of no
        // request, close_notify or a closed socket, ends its use.
        char byte;
        std::size_t got = 0;
        ZorivelTlsText error{};
        if (tls_->read(tlsStream_.get(), &byte, 1, &got, &error) != zorivelTlsWantRead)
            return true;
        // Only TLS's own messages so far; a server that keeps sending them
        // holds the probe no longer than its wait.
        if (Clock::now() >= deadline)
            return false;
    }
}

void Connection::sendAll(std::string_view bytes, Clock::time_point deadline) {
    if (tlsStream_ != nullptr)
        return sendAllTls(bytes, deadline);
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

void Connection::sendAllTls(std::string_view bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
        std::size_t put = 0;
        ZorivelTlsText error{};
        switch (tls_->write(tlsStream_.get(), bytes.data(), bytes.size(), &put, &error)) {
            case zorivelTlsDone:
                bytes.remove_prefix(put);
                break;
            case zorivelTlsWantRead:
                waitReady(POLLIN, until(deadline), deadline);
                break;
            case zorivelTlsWantWrite:
                waitReady(POLLOUT, until(deadline), deadline);
                break;
            case zorivelTlsClosed:
            case zorivelTlsCut:
                throw HttpError("sending to " + peerName_ +
                                " failed: the server closed the connection");
            case zorivelTlsAlert:
                throw HttpError(host_ + " sent a TLS alert: " + error.text);
            default:
                throw HttpError("sending to " + peerName_ + " failed: " + error.text);
        }
    }
}

std::size_t Connection::receiveTls(char* data, std::size_t size, milliseconds idleLimit,
                                   Clock::time_point deadline) {
    for (;;) {
        std::size_t got = 0;
        ZorivelTlsText error{};
        switch (tls_->read(tlsStream_.get(), data, size, &got, &error)) {
            case zorivelTlsDone:
                return got;
            case zorivelTlsClosed:
                return 0;
            case zorivelTlsCut:
                // Without close_notify a close may be an attacker's cut: the
                // answer read so far cannot be trusted to be whole.
                throw HttpError(peerName_ +
                                " closed the connection without ending TLS (no close_notify): "
                                "the answer may be cut short");
            case zorivelTlsWantRead:
                waitReady(POLLIN, idleLimit, deadline);
                break;
            case zorivelTlsWantWrite:
                waitReady(POLLOUT, idleLimit, deadline);
                break;
            case zorivelTlsAlert:
                throw HttpError(host_ + " sent a TLS alert: " + error.text);
            default:
                throw HttpError("receiving from " + peerName_ + " failed: " + error.text);
        }
    }
}

std::size_t Connection::receive(char* data, std::size_t size, milliseconds idleLimit,
                                Clock::time_point deadline) {
    if (tlsStream_ != nullptr)
        return receiveTls(data, size, idleLimit, deadline);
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

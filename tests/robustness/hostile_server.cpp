/*
 * Serves scripted behaviours over loopback, each connection's index picking its behaviour. A
 * behaviour drives its connection through a Peer, and the socket is closed when it returns. Peer's
 * waits go through the listener, so stopping the server also ends a behaviour that would otherwise
 * hold or send without end. The request count and the marks are shared with the test under one
 * mutex.
 */
#include "tests/robustness/hostile_server.h"

#include "tests/support/scripted_acceptor.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>

namespace zorivel::testing {

struct HostileServer::Impl {
    ScriptedAcceptor acceptor{"hostile server"};
    const LoopbackListener& listener = acceptor.listener();
    std::vector<Behaviour> behaviours;

    mutable std::mutex mutex;
    mutable std::condition_variable marked;
    int requests = 0;
    std::set<std::string> marks;

    // Waits for fd or the stop signal; false when stopping or on error.
    bool wait(int fd, short events, int timeoutMs) const {
        return listener.wait(fd, events, timeoutMs);
    }
};

bool HostileServer::Peer::waitFor(short events, int timeoutMs) {
    return server_.wait(fd_, events, timeoutMs);
}

bool HostileServer::Peer::awaitRequest() {
    // Bytes past the blank line stay in pending_ for the next call: from "GET /
    // HTTP/1.1\r\n\r\nGET" 18 bytes are erased and "GET" is left. A request body would be taken
    // for the start of the next request.
    for (;;) {
        const std::size_t end = pending_.find("\r\n\r\n");
        if (end != std::string::npos) {
            pending_.erase(0, end + 4);
            std::lock_guard lock(server_.mutex);
            ++server_.requests;
            return true;
        }
        if (!waitFor(POLLIN, -1))
            return false;
        char buf[4096];
        const ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n <= 0)
            return false;
        pending_.append(buf, static_cast<std::size_t>(n));
    }
}

bool HostileServer::Peer::send(std::string_view bytes, std::size_t piece) {
    if (piece == 0)
        piece = std::max<std::size_t>(bytes.size(), 1);
    while (!bytes.empty()) {
        std::string_view part = bytes.substr(0, piece);
        bytes.remove_prefix(part.size());
        while (!part.empty()) {
            // Without MSG_NOSIGNAL a client that hung up could kill the test by SIGPIPE.
            // MSG_DONTWAIT turns a full socket buffer into EAGAIN, so the waiting is done in
            // waitFor, which a stop can end.
            const ssize_t n = ::send(fd_, part.data(), part.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                part.remove_prefix(static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(POLLOUT, -1))
                continue;
            return false;
        }
    }
    return true;
}

bool HostileServer::Peer::trickle(std::string_view bytes, milliseconds gap) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The gap falls only between bytes: three bytes one second apart take about two seconds.
        if (i > 0 && !pause(gap))
            return false;
        if (!send(bytes.substr(i, 1)))
            return false;
    }
    return true;
}

bool HostileServer::Peer::moreWaiting() {
    pollfd fd{fd_, POLLIN, 0};
    return !pending_.empty() || poll(&fd, 1, 0) > 0;
}

void HostileServer::Peer::sendForever(std::string_view pattern) {
    // The pattern must not be empty: send would succeed without touching the socket, and the loop
    // would never end.
    while (send(pattern)) {
    }
}

bool HostileServer::Peer::pause(milliseconds time) {
    return server_.listener.sleepFor(time);
}

void HostileServer::Peer::holdOpen() {
    // Reading is what reveals the client's close, as recv then returns 0; requests arriving
    // meanwhile are dropped uncounted.
    while (waitFor(POLLIN, -1)) {
        char sink[4096];
        if (recv(fd_, sink, sizeof sink, 0) <= 0)
            return;
    }
}

void HostileServer::Peer::mark(const std::string& name) {
    {
        std::lock_guard lock(server_.mutex);
        server_.marks.insert(name);
    }
    server_.marked.notify_all();
}

HostileServer::HostileServer(std::vector<Behaviour> behaviours) : impl_(std::make_unique<Impl>()) {
    impl_->behaviours = std::move(behaviours);
    Impl& impl = *impl_;
    // The callback refers to the heap-held Impl, so the destructor stops the acceptor before impl_
    // is released.
    impl.acceptor.start(impl.behaviours.size(), [&impl](int fd, std::size_t index) {
        Peer peer(impl, fd);
        impl.behaviours[index](peer);
        closeGently(fd);
    });
}

HostileServer::~HostileServer() {
    impl_->acceptor.stop();
}

std::string HostileServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(impl_->listener.port()) + std::string(path);
}

int HostileServer::connectionCount() const {
    return impl_->acceptor.connectionCount();
}

int HostileServer::requestCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

bool HostileServer::waitForMark(const std::string& name, milliseconds limit) const {
    std::unique_lock lock(impl_->mutex);
    // Marks are never removed, so one set before this call counts at once; false means the limit
    // passed first.
    return impl_->marked.wait_for(lock, limit, [&] { return impl_->marks.count(name) > 0; });
}

}  // namespace zorivel::testing

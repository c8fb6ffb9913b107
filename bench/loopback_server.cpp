/*
 * Binds and listens in the constructor, then leaves all socket work to one thread running serve
 * until the destructor wakes it. Bytes read from a connection collect in its Peer, where each
 * empty line turns into one owed answer, and the answer lambda sends the fixed bytes once for each
 * of them. A socket that fills up keeps its position in the Peer and resumes when epoll reports
 * room. The connection map lives inside serve, so it needs no lock.
 */
#include "bench/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>

namespace zorivel::bench {

namespace {

// Reads errno, so it has to be called before any other call can overwrite it.
[[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string("loopback server: ") + what + ": " + std::strerror(errno));
}

// What serve remembers of one connection between two epoll events.
struct Peer {
    std::string in;               // request bytes not yet matched to an answer
    std::size_t answersOwed = 0;  // complete requests not yet fully answered
    std::size_t sent = 0;         // bytes of the current answer already sent
    // Mirrors whether EPOLLOUT is registered, so watch can skip a needless epoll_ctl.
    bool wantsWrite = false;
};

}  // namespace

LoopbackServer::LoopbackServer(std::string answer, AfterAnswer after, std::string address)
    : answer_(std::move(answer)), after_(after), address_(std::move(address)) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0)
        fail("socket");
    const int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The port stays zero, which lets the kernel pick a free one; getsockname reads the choice
    // back below.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (::inet_pton(AF_INET, address_.c_str(), &local.sin_addr) != 1) {
        ::close(listenFd_);
        // inet_pton returns 0 for malformed text without setting errno, hence a separate exception
        // with no strerror text.
        throw std::invalid_argument("loopback server: not an IPv4 address: " + address_);
    }
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&local), sizeof local) < 0)
        fail("bind");
    if (::listen(listenFd_, 128) < 0)
        fail("listen");
    socklen_t length = sizeof local;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&local), &length);
    port_ = ntohs(local.sin_port);

    epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
    stopFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (epollFd_ < 0 || stopFd_ < 0)
        fail("epoll");
    // Both descriptors share the epoll set with the connections; serve tells them apart by
    // data.fd.
    for (const int fd : {listenFd_, stopFd_}) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &event);
    }
    // Started last, because serve uses the descriptors and strings set up above from its first
    // instruction.
    thread_ = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
    // An eventfd takes exactly eight bytes; a nonzero count makes it readable, which ends the
    // epoll_wait in serve.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(stopFd_, &one, sizeof one);
    // Join before closing, or the thread could still be using descriptors that are already closed.
    thread_.join();
    ::close(stopFd_);
    ::close(epollFd_);
    ::close(listenFd_);
}

std::string LoopbackServer::url(std::string_view path) const {
    return "http://" + address_ + ":" + std::to_string(port_) + std::string(path);
}

void LoopbackServer::serve() {
    std::map<int, Peer> peers;
    // Destroys the Peer, so references to it are dead afterwards; the loop calls this as its last
    // step for an event.
    auto drop = [&](int fd) {
        ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd, nullptr);
        ::close(fd);
        peers.erase(fd);
    };
    // Asks for EPOLLOUT only while an answer is stuck. Epoll is level-triggered here, so an idle
    // writable socket would otherwise wake the loop without end.
    auto watch = [&](int fd, Peer& peer, bool write) {
        if (peer.wantsWrite == write)
            return;
        peer.wantsWrite = write;
        epoll_event event{};
        event.events = EPOLLIN | (write ? EPOLLOUT : 0u);
        event.data.fd = fd;
        ::epoll_ctl(epollFd_, EPOLL_CTL_MOD, fd, &event);
    };
    // Sends what is owed until the socket is full; false when the peer is gone.
    auto answer = [&](int fd, Peer& peer) {
        while (peer.answersOwed > 0) {
            const ssize_t n =
                ::send(fd, answer_.data() + peer.sent, answer_.size() - peer.sent, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    // The socket buffer is full: sent keeps the position and the next EPOLLOUT
                    // event continues from there.
                    watch(fd, peer, true);
                    return true;
                }
                if (errno == EINTR)
                    continue;
                return false;
            }
            peer.sent += static_cast<std::size_t>(n);
            // A short send is normal for large answers: with 100 bytes to send and 60 taken, the
            // next round offers the remaining 40 from offset 60.
            if (peer.sent < answer_.size())
                continue;
            peer.sent = 0;
            --peer.answersOwed;
            // Returning false makes the caller close the connection, so further requests already
            // counted on it get no answer.
            if (after_ == AfterAnswer::close)
                return false;
        }
        watch(fd, peer, false);
        return true;
    };

    epoll_event events[64];
    char buffer[4096];
    for (;;) {
        const int ready = ::epoll_wait(epollFd_, events, 64, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        for (int i = 0; i < ready; ++i) {
            const int fd = events[i].data.fd;
            if (fd == stopFd_) {
                // Only closes and does not erase, since erasing would disturb the iteration; the
                // map itself goes away on return.
                for (const auto& [peerFd, peer] : peers)
                    ::close(peerFd);
                return;
            }
            if (fd == listenFd_) {
                // Several clients may wait behind one event, so accept until the non-blocking
                // listener has none left.
                for (;;) {
                    const int peerFd =
                        ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                    if (peerFd < 0)
                        break;
                    // Without this, Nagle's algorithm could hold back the short tail of an answer
                    // and add its delay to the measured time.
                    const int one = 1;
                    ::setsockopt(peerFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    epoll_event event{};
                    event.events = EPOLLIN;
                    event.data.fd = peerFd;
                    ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, peerFd, &event);
                    peers[peerFd];
                }
                continue;
            }
            // Map references survive insertions of other peers, so this one holds until drop.
            Peer& peer = peers[fd];
            bool alive = true;
            if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
                // One read per event is enough: what does not fit in the buffer makes epoll report
                // the socket again.
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0 && !(n < 0 && (errno == EAGAIN || errno == EINTR))) {
                    alive = false;
                } else if (n > 0) {
                    peer.in.append(buffer, static_cast<std::size_t>(n));
                    // Handles pipelined requests and ones split across reads: "A\r\n\r\nB" adds
                    // one owed answer and leaves "B" waiting for its own empty line.
                    for (std::size_t end; (end = peer.in.find("\r\n\r\n")) != std::string::npos;) {
                        peer.in.erase(0, end + 4);
                        ++peer.answersOwed;
                    }
                }
            }
            // Also runs for a pure EPOLLOUT event, which is how a stuck answer resumes.
            if (alive)
                alive = answer(fd, peer);
            if (!alive)
                drop(fd);
        }
    }
}

}  // namespace zorivel::bench

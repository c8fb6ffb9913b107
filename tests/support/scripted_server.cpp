#include "tests/support/scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace zorivel::testing {

Script& Script::awaitRequest() {
    steps_.push_back({Step::Kind::awaitRequest, {}, 0, {}});
    return *this;
}

Script& Script::send(std::string bytes, std::size_t piece, milliseconds gap) {
    steps_.push_back({Step::Kind::send, std::move(bytes), piece, gap});
    return *this;
}

Script& Script::pause(milliseconds time) {
    steps_.push_back({Step::Kind::pause, {}, 0, time});
    return *this;
}

Script& Script::stall() {
    steps_.push_back({Step::Kind::stall, {}, 0, {}});
    return *this;
}

std::string okResponse(std::string_view body, std::string_view extraHeaders) {
    std::string r = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    r += extraHeaders;
    r += "\r\n";
    r += body;
    return r;
}

struct ScriptedServer::Impl {
    int listenFd = -1;
    int stopFd = -1;
    std::uint16_t port = 0;
    std::vector<Script> scripts;
    std::thread acceptor;
    std::vector<std::thread> workers;

    mutable std::mutex mutex;
    int connections = 0;
    std::vector<std::string> requests;

    // Waits for fd or the stop signal; false when stopping.
    bool wait(int fd, short events, int timeoutMs) const {
        pollfd fds[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
        const int n = poll(fds, 2, timeoutMs);
        return n >= 0 && fds[1].revents == 0;
    }

    bool sleepFor(milliseconds time) const {
        pollfd stop{stopFd, POLLIN, 0};
        return poll(&stop, 1, static_cast<int>(time.count())) == 0;
    }

    void acceptLoop() {
        for (;;) {
            if (!wait(listenFd, POLLIN, -1))
                return;
            const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            // Pieces go out as the script sends them: Nagle's algorithm with
            // the client's delayed ACK would hold small ones back ~40 ms.
            const int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            std::size_t index;
            {
                std::lock_guard lock(mutex);
                index = static_cast<std::size_t>(connections++);
            }
            if (index >= scripts.size()) {
                ::close(fd);
                continue;
            }
            workers.emplace_back([this, fd, index] { play(fd, scripts[index]); });
        }
    }

    void play(int fd, const Script& script) {
        std::string pending;  // received, not yet taken as a request
        bool open = true;
        for (const Script::Step& step : script.steps()) {
            if (!open)
                break;
            switch (step.kind) {
                case Script::Step::Kind::awaitRequest:
                    open = readRequest(fd, pending);
                    break;
                case Script::Step::Kind::send:
                    open = sendBytes(fd, step);
                    break;
                case Script::Step::Kind::pause:
                    open = sleepFor(step.time);
                    break;
                case Script::Step::Kind::stall:
                    while (wait(fd, POLLIN, -1)) {
                        char sink[4096];
                        if (recv(fd, sink, sizeof sink, 0) <= 0)
                            break;
                    }
                    open = false;
                    break;
            }
        }
        // Say FIN first and take what the client still sent, so the close
        // reaches it as an end of data and not as a reset.
        shutdown(fd, SHUT_WR);
        char sink[4096];
        while (recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
        }
        ::close(fd);
    }

    bool readRequest(int fd, std::string& pending) {
        for (;;) {
            const std::size_t end = pending.find("\r\n\r\n");
            if (end != std::string::npos) {
                std::lock_guard lock(mutex);
                requests.push_back(pending.substr(0, end + 4));
                pending.erase(0, end + 4);
                return true;
            }
            if (!wait(fd, POLLIN, -1))
                return false;
            char buf[4096];
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                return false;
            pending.append(buf, static_cast<std::size_t>(n));
        }
    }

    bool sendBytes(int fd, const Script::Step& step) {
        std::string_view rest = step.bytes;
        const std::size_t piece = step.piece == 0 ? rest.size() : step.piece;
        while (!rest.empty()) {
            std::string_view part = rest.substr(0, piece);
            while (!part.empty()) {
                const ssize_t n = ::send(fd, part.data(), part.size(), MSG_NOSIGNAL);
                if (n < 0)
                    return errno == EINTR;
                part.remove_prefix(static_cast<std::size_t>(n));
                rest.remove_prefix(static_cast<std::size_t>(n));
            }
            if (!rest.empty() && step.time.count() > 0 && !sleepFor(step.time))
                return false;
        }
        return true;
    }
};

ScriptedServer::ScriptedServer(std::vector<Script> scripts) : impl_(std::make_unique<Impl>()) {
    impl_->scripts = std::move(scripts);
    impl_->listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    impl_->stopFd = eventfd(0, EFD_CLOEXEC);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (impl_->listenFd < 0 || impl_->stopFd < 0 ||
        bind(impl_->listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 ||
        listen(impl_->listenFd, 64) < 0 ||
        getsockname(impl_->listenFd, reinterpret_cast<sockaddr*>(&addr), &len) < 0)
        throw std::runtime_error(std::string("scripted server: ") + std::strerror(errno));
    impl_->port = ntohs(addr.sin_port);
    impl_->acceptor = std::thread([this] { impl_->acceptLoop(); });
}

ScriptedServer::~ScriptedServer() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(impl_->stopFd, &one, sizeof one);
    impl_->acceptor.join();
    for (std::thread& t : impl_->workers)
        t.join();
    ::close(impl_->listenFd);
    ::close(impl_->stopFd);
}

std::uint16_t ScriptedServer::port() const {
    return impl_->port;
}

std::string ScriptedServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(impl_->port) + std::string(path);
}

int ScriptedServer::connectionCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->connections;
}

std::vector<std::string> ScriptedServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

}  // namespace zorivel::testing

/*
 * Plays prepared steps to HTTP clients and records the request heads they send. The Script
 * builders just append steps; the server hands its scripts to an Impl, whose acceptor runs play()
 * for each connection on a separate thread. The scripts stay unchanged once accepting starts, so
 * plays read them without a lock, while the request list is shared and guarded by the mutex. A
 * step that fails or is woken by the stop ends its play.
 */
#include "tests/support/scripted_server.h"

#include "tests/support/scripted_acceptor.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>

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
    // Each extra header must bring its own CRLF, since the blank line follows directly: "X: 1\r\n"
    // works, "X: 1" would swallow the end of the head.
    r += extraHeaders;
    r += "\r\n";
    r += body;
    return r;
}

struct ScriptedServer::Impl {
    ScriptedAcceptor acceptor{"scripted server"};
    std::vector<Script> scripts;

    mutable std::mutex mutex;
    std::vector<std::string> requests;

    bool wait(int fd, short events, int timeoutMs) const {
        return acceptor.listener().wait(fd, events, timeoutMs);
    }
    bool sleepFor(milliseconds time) const { return acceptor.listener().sleepFor(time); }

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
                    // Input is read and dropped, so the wait does not return at once for the same
                    // bytes. The stall also ends when the client closes or the read fails.
                    while (wait(fd, POLLIN, -1)) {
                        char sink[4096];
                        if (recv(fd, sink, sizeof sink, 0) <= 0)
                            break;
                    }
                    open = false;
                    break;
            }
        }
        closeGently(fd);
    }

    bool readRequest(int fd, std::string& pending) {
        for (;;) {
            const std::size_t end = pending.find("\r\n\r\n");
            if (end != std::string::npos) {
                std::lock_guard lock(mutex);
                requests.push_back(pending.substr(0, end + 4));
                // Bytes after the head stay for the next awaitRequest, so two requests arriving in
                // one recv satisfy two steps. A request body is not recognised and would become
                // the start of the next head.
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
        // Ten bytes with piece 4 go out as 4, 4 and 2, with a gap after the first two.
        const std::size_t piece = step.piece == 0 ? rest.size() : step.piece;
        while (!rest.empty()) {
            std::string_view part = rest.substr(0, piece);
            while (!part.empty()) {
                // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a
                // SIGPIPE that would end the test process. A short write advances both views by
                // what was taken.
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
    Impl& impl = *impl_;
    // Accepting starts last, because a connection may be played at once and needs its script in
    // place. The captured reference stays valid because Impl lives on the heap.
    impl.acceptor.start(impl.scripts.size(),
                        [&impl](int fd, std::size_t index) { impl.play(fd, impl.scripts[index]); });
}

ScriptedServer::~ScriptedServer() {
    // Members are destroyed in reverse order, which would free the scripts and the mutex before
    // the acceptor, so the plays are joined here first.
    impl_->acceptor.stop();
}

std::uint16_t ScriptedServer::port() const {
    return impl_->acceptor.port();
}

std::string ScriptedServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(impl_->acceptor.port()) + std::string(path);
}

int ScriptedServer::connectionCount() const {
    return impl_->acceptor.connectionCount();
}

std::vector<std::string> ScriptedServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

}  // namespace zorivel::testing

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

namespace zorivel::bench {

// A server on 127.0.0.1 (or another IPv4 loopback address) that answers
// every request with the same bytes, built before it starts, so that what is
// measured is the client. One epoll thread serves all connections without
// blocking; a request is anything up to an empty line (GET has no body).
class LoopbackServer {
public:
    enum class AfterAnswer { keepOpen, close };

    LoopbackServer(std::string answer, AfterAnswer after, std::string address = "127.0.0.1");
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://ADDRESS:PORT" followed by path.
    std::string url(std::string_view path = "/saying/") const;
    std::size_t answerSize() const { return answer_.size(); }

private:
    void serve();

    const std::string answer_;
    const AfterAnswer after_;
    const std::string address_;
    int listenFd_ = -1;
    int epollFd_ = -1;
    int stopFd_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

}  // namespace zorivel::bench

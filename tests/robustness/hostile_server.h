#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zorivel::testing {

using std::chrono::milliseconds;

// A loopback HTTP peer whose connections each run a piece of code, so that a
// test can play any server at all: one that never stops sending, drips bytes
// or writes while a kept connection sits idle. The n-th connection runs the
// n-th behaviour; connections beyond them are closed at once. Small writes
// leave at once (no Nagle), so pieces arrive as pieces.
class HostileServer {
public:
    class Peer;
    using Behaviour = std::function<void(Peer&)>;

    explicit HostileServer(std::vector<Behaviour> behaviours);
    ~HostileServer();
    HostileServer(const HostileServer&) = delete;
    HostileServer& operator=(const HostileServer&) = delete;

    std::string url(std::string_view path = "/saying/") const;
    int connectionCount() const;
    // Request heads received, over all connections.
    int requestCount() const;
    // Waits until a behaviour has called peer.mark(name), at most `limit`.
    bool waitForMark(const std::string& name, milliseconds limit = milliseconds(5000)) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// One accepted connection, as a behaviour sees it. Every call returns false
// (or simply ends) once the client has closed or the server is stopping.
class HostileServer::Peer {
public:
    Peer(Impl& server, int fd) : server_(server), fd_(fd) {}

    // Reads until a whole request head has come.
    bool awaitRequest();
    // Sends bytes, in pieces of `piece` bytes (0: at once).
    bool send(std::string_view bytes, std::size_t piece = 0);
    // One byte at a time, `gap` apart.
    bool trickle(std::string_view bytes, milliseconds gap);
    // Sends pattern over and over until the client stops taking it.
    void sendForever(std::string_view pattern);
    bool pause(milliseconds time);
    // Reads and drops whatever comes until the client closes.
    void holdOpen();
    // Whether the client has sent more than the requests taken so far: a
    // request of its own before the last one was answered, say.
    bool moreWaiting();
    void mark(const std::string& name);

private:
    bool waitFor(short events, int timeoutMs);

    Impl& server_;
    int fd_;
    std::string pending_;
};

}  // namespace zorivel::testing

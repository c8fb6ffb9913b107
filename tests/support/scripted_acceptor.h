#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "tests/support/loopback_listener.h"

namespace zorivel::testing {

// The accepting half of the scripted test servers: a listener on a free
// loopback port, and a thread that hands the n-th connection to
// play(fd, n) on a thread of its own while n < count and closes later ones
// at once. Each play owns its fd.
class ScriptedAcceptor {
public:
    using Play = std::function<void(int fd, std::size_t index)>;

    // who names the server in the error thrown when it cannot listen.
    explicit ScriptedAcceptor(const char* who) : listener_(who) {}
    ~ScriptedAcceptor() { stop(); }
    ScriptedAcceptor(const ScriptedAcceptor&) = delete;
    ScriptedAcceptor& operator=(const ScriptedAcceptor&) = delete;

    // Accepts from now on; called once.
    void start(std::size_t count, Play play);
    // Wakes every wait and joins every thread: a server calls it before it
    // frees what its plays use.
    void stop();

    // What the plays wait on, so that the stop wakes them.
    const LoopbackListener& listener() const { return listener_; }
    std::uint16_t port() const { return listener_.port(); }
    // Connections accepted so far, played or not.
    int connectionCount() const { return connections_.load(); }

private:
    LoopbackListener listener_;
    Play play_;
    std::thread acceptor_;
    std::vector<std::thread> workers_;
    std::atomic<int> connections_{0};
};

// Ends a connection so that the client reads an end of data and not a
// reset: FIN first, then what the client still sent is taken, then the
// close.
void closeGently(int fd);

}  // namespace zorivel::testing

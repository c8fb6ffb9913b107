/*
 * Runs an accept loop on one thread and each played connection on another. The accept thread alone
 * appends to workers_, so stop() joins it before walking that vector.
 */
#include "tests/support/scripted_acceptor.h"

#include <sys/socket.h>
#include <unistd.h>

#include <utility>

namespace zorivel::testing {

void ScriptedAcceptor::start(std::size_t count, Play play) {
    play_ = std::move(play);
    acceptor_ = std::thread([this, count] {
        for (;;) {
            const int fd = listener_.acceptNext();
            if (fd < 0)
                return;
            const auto index = static_cast<std::size_t>(connections_++);
            // With count 2, indexes 0 and 1 are played; a third connection is closed but still
            // counted.
            if (index >= count) {
                ::close(fd);
                continue;
            }
            workers_.emplace_back([this, fd, index] { play_(fd, index); });
        }
    });
}

void ScriptedAcceptor::stop() {
    listener_.stop();
    if (acceptor_.joinable())
        acceptor_.join();
    for (std::thread& worker : workers_)
        worker.join();
    workers_.clear();
}

void closeGently(int fd) {
    ::shutdown(fd, SHUT_WR);
    char sink[4096];
    // MSG_DONTWAIT takes what has already arrived, so a silent client cannot delay the close.
    while (recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
    ::close(fd);
}

}  // namespace zorivel::testing

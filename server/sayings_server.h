#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>

#include "server/access_log.h"
#include "server/collections/saying_store.h"
#include "server/connection_registry.h"
#include "server/deck/dealer.h"

namespace zorivel::sayings {

struct ServerSettings {
    ConnectionLimits limits;
    // A body on a GET or HEAD up to this size is read and dropped; a larger
    // one is answered with 413.
    std::uint64_t bodyCap = 8 * 1024;
    // Everything one connection may hold: its request head, its bookkeeping
    // and the answer's head. With 12 KiB a head of up to about 7 KiB is
    // taken, a larger one answered 431, a request line that alone fills the
    // buffer 414. An idle connection costs about this much plus 1 KiB.
    std::size_t connectionMemory = 12 * 1024;
    // Threads serving connections; 0: one per processor this process may
    // run on, at most 16.
    unsigned threads = 0;
    // Signs and shuffles the decks dealt through the session cookie; servers
    // sharing it continue each other's decks. None: a key made at start.
    std::optional<DeckKey> deckKey;
};

class ServerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The sayings served over HTTP/1.1 on a listening socket, by libmicrohttpd's
// threads on epoll: /saying/ answers a random saying's page, HEAD the same
// without the body, anything else a short error page. Starts serving at
// construction; the destructor stops at once.
class SayingsServer {
public:
    SayingsServer(int listenFd, const ServerSettings& settings,
                  std::shared_ptr<const collections::SayingStore> store, AccessLog* accessLog);
    ~SayingsServer();
    SayingsServer(const SayingsServer&) = delete;
    SayingsServer& operator=(const SayingsServer&) = delete;

    // Later requests are answered from this store; answers under way keep
    // the one they started with.
    void replaceStore(std::shared_ptr<const collections::SayingStore> store);

    // Stops taking connections and closes the listening socket; requests
    // under way go on.
    void stopAccepting();
    // Waits until no request is under way or the time is up; says which.
    bool waitForAnswers(std::chrono::milliseconds limit);

    struct Engine;

private:
    std::unique_ptr<Engine> engine_;
};

// Raises the soft limit on open files to the hard one; returns the limit now
// in force.
std::size_t raiseOpenFileLimit();

}  // namespace zorivel::sayings

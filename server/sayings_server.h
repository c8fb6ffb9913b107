#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "server/collections/saying_store.h"
#include "server/deck/dealer.h"
#include "server/http/access_log.h"
#include "server/http/engine.h"

namespace zorivel::sayings {

struct ServerSettings {
    http::EngineSettings engine;
    // Signs and shuffles the decks dealt through the session cookie; servers
    // sharing it continue each other's decks. None: a key made at start.
    std::optional<DeckKey> deckKey;
    // HTTPS with this context; none: HTTP.
    http::TlsContext tls;
};

// The sayings served over HTTP/1.1 by the engine (server/http/): /saying/
// answers a random saying's page, HEAD the same without the body, anything
// else a short error page. Starts serving at construction; the destructor
// stops at once.
class SayingsServer {
public:
    // listenFds as http::Engine takes them.
    SayingsServer(std::vector<int> listenFds, const ServerSettings& settings,
                  std::shared_ptr<const collections::SayingStore> store,
                  http::AccessLog* accessLog);
    ~SayingsServer();
    SayingsServer(const SayingsServer&) = delete;
    SayingsServer& operator=(const SayingsServer&) = delete;

    // Later requests are answered from this store; answers under way keep
    // the one they started with.
    void replaceStore(std::shared_ptr<const collections::SayingStore> store);

    // New connections speak TLS from this context; open ones keep theirs.
    void replaceTls(http::TlsContext tls);

    // Stops taking connections and closes the listening sockets; requests
    // under way go on.
    void stopAccepting();
    // Waits until no request is under way or the time is up; says which.
    bool waitForAnswers(std::chrono::milliseconds limit);

    class Pages;

private:
    std::unique_ptr<Pages> pages_;
    std::unique_ptr<http::Engine> engine_;
};

// Raises the soft limit on open files to the hard one; returns the limit now
// in force.
std::size_t raiseOpenFileLimit();

}  // namespace zorivel::sayings

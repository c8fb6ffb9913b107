#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <vector>

#include "server/http/access_log.h"
#include "server/http/answer.h"
#include "server/http/connection_caps.h"
#include "server/http/request_reader.h"
#include "server/http/tls_context.h"

namespace zorivel::sayings::http {

struct EngineSettings {
    CapLimits caps;
    ReaderLimits reader;
    // From a request's first byte until the whole request, body included, is
    // in: 408 and close.
    std::chrono::milliseconds head = std::chrono::seconds(5);
    // From the end of an answer (or the connection's start) until the next
    // request is in, and for an answer the client does not read: close.
    std::chrono::milliseconds idle = std::chrono::seconds(30);
    // Serving threads, each with its own event loop; 0: one per processor
    // this process may run on, at most 16.
    unsigned threads = 0;
};

class EngineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The program's side of a request: fills the reply. Called on the serving
// threads, any number at once; what the reply points to must live until the
// next call on the same thread.
class Responder {
public:
    virtual ~Responder() = default;
    virtual void respond(const Request& request, Reply& reply) = 0;
    // Called on each serving thread ten times a second, between requests.
    virtual void tick() {}
};

// HTTP/1.1 on epoll: each serving thread runs its own event loop with its
// own listening socket (or all wait on one handed-in socket, and the kernel
// wakes one waiting thread for each new connection). Every refusal leaves
// by one path: its answer is queued after the answers to the requests before
// it, written once, and the connection closes gracefully (its sending side
// first, then what the client still sends is read and dropped for a moment),
// so that the client reads the answer. Starts serving at construction; the
// destructor stops at once.
class Engine {
public:
    // listenFds: one listening socket per serving thread (a SO_REUSEPORT
    // group), or one socket for all. The engine owns and closes them. With a
    // TLS context every connection speaks HTTPS.
    Engine(std::vector<int> listenFds, const EngineSettings& settings, Responder& responder,
           AccessLog* accessLog, TlsContext tls = nullptr);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Stops taking connections and closes the listening sockets, before it
    // returns; requests under way go on.
    void stopAccepting();
    // Waits until no request is under way (nor a connection just accepted
    // waits for its first) or the time is up; says which.
    bool waitForAnswers(std::chrono::milliseconds limit);
    // New connections speak TLS from this context (a certificate read
    // again); the open ones keep theirs. Only for an engine made with TLS.
    void replaceTls(TlsContext tls);

    struct Loops;

private:
    std::unique_ptr<Loops> loops_;
};

// The serving threads for a setting of 0: one per processor this process may
// run on, at most 16.
unsigned servingThreads(unsigned setting);

}  // namespace zorivel::sayings::http

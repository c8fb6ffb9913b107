#include "retrieval/http/http_client.h"

#include <chrono>
#include <exception>
#include <mutex>
#include <optional>

#include "retrieval/http/address_memory.h"
#include "retrieval/http/canceller.h"
#include "retrieval/http/connection.h"
#include "retrieval/http/cookie_jar.h"
#include "retrieval/http/request.h"
#include "retrieval/http/response_reader.h"
#include "retrieval/http/status_check.h"
#include "retrieval/http/tls_client.h"
#include "retrieval/http/url.h"

namespace zorivel::http {

namespace {

std::int64_t secondsSinceEpoch() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

struct HttpClient::State {
    explicit State(ClientOptions o) : options(o) {}

    std::string fetch(const Url& url);
    void prepareConnection(const Url& url);
    void connect(const Url& url);
    void readAnswer(ResponseReader& reader, Connection::Clock::time_point deadline);
    void raiseWork(const ReadEvents& found);
    void endOpenWork() noexcept;

    ClientOptions options;
    WorkHandlers work;
    bool workOpen = false;  // a begin has been raised without its end
    CookieJar cookies;
    Canceller canceller;
    std::unique_ptr<TlsClient> tls;  // made for the first https:// address
    std::optional<Connection> connection;
    bool keepConnection = false;
    AddressMemory addresses;  // where each peer answered last

    std::mutex busyMutex;  // guards busy and cancelPending against a cancel() racing a start
    bool busy = false;
    bool cancelPending = false;  // cancel() came while no request ran
};

HttpClient::HttpClient(ClientOptions options) : state_(std::make_unique<State>(options)) {}

HttpClient::~HttpClient() = default;

void HttpClient::setWorkHandlers(WorkHandlers handlers) {
    state_->work = std::move(handlers);
}

const HttpClient::WorkHandlers& HttpClient::workHandlers() const {
    return state_->work;
}

void HttpClient::cancel() {
    std::lock_guard lock(state_->busyMutex);
    if (state_->busy)
        state_->canceller.cancel();
    else
        state_->cancelPending = true;
}

void HttpClient::cancelRunning() {
    std::lock_guard lock(state_->busyMutex);
    if (state_->busy)
        state_->canceller.cancel();
}

std::string HttpClient::get(std::string_view address) {
    return get(parseUrl(address));
}

std::string HttpClient::get(const Url& url) {
    {
        std::lock_guard lock(state_->busyMutex);
        if (state_->busy)
            throw HttpError("a request is already running; one runs at a time");
        if (state_->cancelPending) {
            state_->cancelPending = false;
            throw RequestCancelled();
        }
        state_->busy = true;
        state_->canceller.reset();
    }
    struct Idle {
        State& s;
        ~Idle() {
            std::lock_guard lock(s.busyMutex);
            s.busy = false;
        }
    } idle{*state_};
    return state_->fetch(url);
}

// Before each request: a connection to another peer, one the last answer
// did not allow to stay, or one the server closed or wrote to while idle is
// closed; without one a new one is made.
void HttpClient::State::prepareConnection(const Url& url) {
    if (connection && (connection->host() != url.host || connection->port() != url.port ||
                       connection->secure() != url.secure))
        connection.reset();
    if (connection && !keepConnection)
        connection.reset();
    if (connection && connection->unusable(options.probeWait))
        connection.reset();
    if (connection)
        return;
    // One limit for the whole set-up: TCP and the TLS handshake.
    const auto setUpDeadline = Connection::Clock::now() + options.connectTimeout;
    try {
        connect(url);
        if (url.secure) {
            if (!tls)
                tls = std::make_unique<TlsClient>();
            connection->startTls(*tls, setUpDeadline, options.connectTimeout,
                                 options.readTimeout);
        }
    } catch (...) {
        connection.reset();
        throw;
    }
}

// The address that answered last for this host and port is tried first, and
// the winner of each race is the one remembered. When no connection can be
// made, it is forgotten; a cancel says nothing about the addresses and
// leaves it.
void HttpClient::State::connect(const Url& url) {
    try {
        connection.emplace(url.host, url.port, options.connectTimeout, canceller,
                           addresses.recall(url.host, url.port));
    } catch (const RequestCancelled&) {
        throw;
    } catch (...) {
        addresses.forget(url.host, url.port);
        throw;
    }
    addresses.remember(url.host, url.port, connection->address());
}

std::string HttpClient::State::fetch(const Url& url) {
    prepareConnection(url);
    keepConnection = false;

    const std::string request = buildGetRequest(
        url, cookies.cookieHeader(url.host, url.target, secondsSinceEpoch(), url.secure));
    const auto deadline = Connection::Clock::now() + options.requestTimeout;
    ResponseReader reader;
    std::exception_ptr failure;
    try {
        connection->sendAll(request, deadline);
        readAnswer(reader, deadline);
    } catch (...) {
        failure = std::current_exception();
    }
    // Whatever became of the request, the cookies its answers set count.
    for (const std::string& c : reader.setCookies())
        cookies.store(c, url.host, url.target, secondsSinceEpoch());
    if (failure) {
        endOpenWork();
        connection.reset();
        std::rethrow_exception(failure);
    }

    // Bytes after a complete answer answer no request (RFC 9112 §9.1): such
    // a connection is not used again.
    keepConnection = reader.keepAlive() && reader.leftover().empty();
    if (!keepConnection)
        connection.reset();

    checkStatus(reader.head(), hostAndPort(url.host, url.port));
    return reader.takeBody();
}

void HttpClient::State::readAnswer(ResponseReader& reader, Connection::Clock::time_point deadline) {
    char buffer[Limits::recvBuffer];
    ReadEvents found;
    bool failing = false;
    bool complete = false;
    while (!complete) {
        // The body of an answer that fails for its status is read too, but
        // each wait for it is short.
        const auto idleLimit = failing ? options.errorBodyTimeout : options.readTimeout;
        const std::size_t n = connection->receive(buffer, sizeof buffer, idleLimit, deadline);
        found.clear();
        std::optional<std::string> error;
        try {
            if (n == 0)
                reader.feedEof(found);
            else
                reader.feed(std::string_view(buffer, n), found);
        } catch (const HttpError& e) {
            error = e.what();
        }
        // What the reader came upon before a failure is raised all the same.
        raiseWork(found);
        for (const ReadEvent& e : found) {
            if (e.kind == ReadEvent::Kind::headComplete)
                failing = !isPage(reader.head());
            else if (e.kind == ReadEvent::Kind::bodyComplete)
                complete = true;
        }
        if (error)
            throw HttpError(connection->peerName() + ": " + *error);
    }
}

void HttpClient::State::raiseWork(const ReadEvents& found) {
    for (const ReadEvent& e : found) {
        switch (e.kind) {
            case ReadEvent::Kind::workBegin:
                workOpen = true;
                if (work.begin)
                    work.begin(e.value);
                break;
            case ReadEvent::Kind::workProgress:
                if (work.progress)
                    work.progress(e.value);
                break;
            case ReadEvent::Kind::workEnd:
                workOpen = false;
                if (work.end)
                    work.end();
                break;
            case ReadEvent::Kind::headComplete:
            case ReadEvent::Kind::bodyComplete:
                break;
        }
    }
}

// A run that a failure cut off still ends.
void HttpClient::State::endOpenWork() noexcept {
    if (!workOpen)
        return;
    workOpen = false;
    try {
        if (work.end)
            work.end();
    } catch (...) {
        // The request has already failed; its first error is the one to report.
    }
}

}  // namespace zorivel::http

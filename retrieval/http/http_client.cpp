#include "retrieval/http/http_client.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>

#include "retrieval/http/canceller.h"
#include "retrieval/http/connection.h"
#include "retrieval/http/cookie_jar.h"
#include "retrieval/http/request.h"
#include "retrieval/http/response_reader.h"
#include "retrieval/http/status_check.h"
#include "retrieval/http/url.h"
#include "retrieval/http/work_counter.h"

namespace zorivel::http {

namespace {

std::int64_t secondsSinceEpoch() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

struct HttpClient::State {
    explicit State(HttpClient& owner, ClientOptions o)
        : options(o),
          work({[&owner](TWorkMode m, std::int64_t max) {
                    if (owner.OnWorkBegin)
                        owner.OnWorkBegin(owner, m, max);
                },
                [&owner](TWorkMode m, std::int64_t count) {
                    if (owner.OnWork)
                        owner.OnWork(owner, m, count);
                },
                [&owner](TWorkMode m) {
                    if (owner.OnWorkEnd)
                        owner.OnWorkEnd(owner, m);
                }}) {}

    std::string fetch(const Url& url);
    void prepareConnection(const Url& url);
    void readAnswer(ResponseReader& reader, Connection::Clock::time_point deadline);

    ClientOptions options;
    WorkCounter work;
    CookieJar cookies;
    Canceller canceller;
    std::optional<Connection> connection;
    bool keepConnection = false;

    std::mutex busyMutex;  // guards busy against a cancel() racing its start
    bool busy = false;
};

HttpClient::HttpClient(ClientOptions options) : state_(std::make_unique<State>(*this, options)) {}

HttpClient::~HttpClient() = default;

void HttpClient::cancel() {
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
    if (connection && (connection->host() != url.host || connection->port() != url.port))
        connection.reset();
    if (connection && !keepConnection)
        connection.reset();
    if (connection && connection->unusable(options.probeWait))
        connection.reset();
    if (!connection)
        connection.emplace(url.host, url.port, options.connectTimeout, canceller);
}

std::string HttpClient::State::fetch(const Url& url) {
    prepareConnection(url);
    keepConnection = false;

    const std::string request =
        buildGetRequest(url, cookies.cookieHeader(url.host, url.target, secondsSinceEpoch()));
    const auto deadline = Connection::Clock::now() + options.requestTimeout;
    ResponseReader reader(&work);
    try {
        connection->sendAll(request, deadline);
        readAnswer(reader, deadline);
    } catch (...) {
        for (const std::string& c : reader.setCookies())
            cookies.store(c, url.host, url.target, secondsSinceEpoch());
        reader.abandonWork();
        connection.reset();
        throw;
    }
    for (const std::string& c : reader.setCookies())
        cookies.store(c, url.host, url.target, secondsSinceEpoch());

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
    while (!reader.done()) {
        // The body of an answer that fails for its status is read too, but
        // each wait for it is short.
        const bool failing = reader.headComplete() && !isPage(reader.head());
        const auto idleLimit = failing ? options.errorBodyTimeout : options.readTimeout;
        try {
            const std::size_t n = connection->receive(buffer, sizeof buffer, idleLimit, deadline);
            if (n == 0)
                reader.feedEof();
            else
                reader.feed(std::string_view(buffer, n));
        } catch (const RequestCancelled&) {
            throw;
        } catch (const HttpError& e) {
            // Name the peer in the reader's messages, once.
            const std::string& peer = connection->peerName();
            const std::string what = e.what();
            if (what.find(peer) != std::string::npos)
                throw;
            throw HttpError(peer + ": " + what);
        }
    }
}

}  // namespace zorivel::http

#include "server/sayings_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sched.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "server/head_guard.h"
#include "server/pages/random_source.h"
#include "server/pages/saying_choice.h"
#include "server/pages/saying_page.h"
#include "server/request_screen.h"

namespace zorivel::sayings {

namespace {

constexpr const char* kHtml = "text/html; charset=utf-8";
constexpr auto kReaperTick = std::chrono::milliseconds(100);

using Clock = ConnectionRegistry::Clock;

std::string errorPage(std::string_view what) {
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head><meta charset=\"utf-8\"><title>";
    page.append(what)
        .append("</title></head>\n<body><p>")
        .append(what)
        .append("</p></body>\n</html>\n");
    return page;
}

// An answer the registry writes itself on a connection the library is only
// reading from, just before closing it.
std::string rawAnswer(std::string_view statusLine, std::string_view extraHeaders,
                      std::string_view what) {
    const std::string body = errorPage(what);
    std::string answer(statusLine);
    answer.append("\r\nConnection: close\r\nContent-Type: ")
        .append(kHtml)
        .append("\r\nContent-Length: ")
        .append(std::to_string(body.size()))
        .append("\r\n")
        .append(extraHeaders)
        .append("\r\n")
        .append(body);
    return answer;
}

ClientAddress clientAddress(const sockaddr* address) {
    ClientAddress key;
    if (address == nullptr) {
        return key;
    }
    if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        std::memcpy(key.bytes.data(), &v6->sin6_addr, 16);
    } else if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        key.bytes[10] = 0xFF;
        key.bytes[11] = 0xFF;
        std::memcpy(key.bytes.data() + 12, &v4->sin_addr, 4);
    }
    return key;
}

std::string clientText(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = "-";
    if (address != nullptr && address->sa_family == AF_INET6) {
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text,
                    sizeof text);
    } else if (address != nullptr && address->sa_family == AF_INET) {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text,
                    sizeof text);
    }
    return text;
}

unsigned defaultThreads() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const int count = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 4;
    return static_cast<unsigned>(std::clamp(count, 1, 16));
}

bool sameName(const char* name, std::size_t size, std::string_view wanted) {
    return size == wanted.size() && ::strncasecmp(name, wanted.data(), size) == 0;
}

// What one connection's current request has shown so far.
struct RequestState {
    bool headSeen = false;
    bool answered = false;
    Verdict verdict = Verdict::NotFound;
    std::uint64_t bodyBytes = 0;
    unsigned status = 0;
    std::uint64_t bytes = 0;
    // Kept for the access log only.
    std::string method;
    std::string target;
    std::string version;
};

struct ConnectionState {
    int fd = -1;
    ConnectionRegistry::Connection* record = nullptr;
    RequestState request;
};

ConnectionState* stateOf(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info == nullptr ? nullptr : static_cast<ConnectionState*>(info->socket_context);
}

struct FactsReader {
    RequestFacts facts;
    static MHD_Result take(void* cls, MHD_ValueKind, const char* key, std::size_t keySize,
                           const char* value, std::size_t valueSize) {
        RequestFacts& facts = static_cast<FactsReader*>(cls)->facts;
        const std::string_view text(value == nullptr ? "" : value, valueSize);
        const std::string_view name(key, keySize);
        if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos ||
            name.empty() || name.find_first_of(std::string_view(" \t\r\n\0:", 6)) != name.npos) {
            facts.malformedField = true;
        }
        if (sameName(key, keySize, "Host")) {
            ++facts.hostFields;
        } else if (sameName(key, keySize, "Content-Length")) {
            ++facts.contentLengthFields;
            std::uint64_t length = 0;
            const auto [end, error] =
                std::from_chars(text.data(), text.data() + text.size(), length);
            if (!text.empty() && error == std::errc() && end == text.data() + text.size()) {
                facts.contentLength = length;
            }
        } else if (sameName(key, keySize, "Transfer-Encoding")) {
            ++facts.transferEncodingFields;
        }
        return MHD_YES;
    }
};

// The Cookie header values of a request; a client sends one, a few at most.
struct CookieReader {
    std::array<std::string_view, 8> values;
    std::size_t count = 0;
    static MHD_Result take(void* cls, MHD_ValueKind, const char* key, std::size_t keySize,
                           const char* value, std::size_t valueSize) {
        auto& reader = *static_cast<CookieReader*>(cls);
        if (sameName(key, keySize, "Cookie") && value != nullptr &&
            reader.count < reader.values.size()) {
            reader.values[reader.count++] = std::string_view(value, valueSize);
        }
        return MHD_YES;
    }
};

}  // namespace

struct SayingsServer::Engine {
    Engine(int fd, const ServerSettings& s, std::shared_ptr<const collections::SayingStore> initial,
           AccessLog* log);
    ~Engine();

    static void notify(void* cls, MHD_Connection* connection, void** socketContext,
                       MHD_ConnectionNotificationCode code);
    static void* requestLine(void* cls, const char* uri, MHD_Connection* connection);
    static MHD_Result answer(void* cls, MHD_Connection* connection, const char* url,
                             const char* method, const char* version, const char* upload,
                             std::size_t* uploadSize, void** requestContext);
    static void completed(void* cls, MHD_Connection* connection, void** requestContext,
                          MHD_RequestTerminationCode code);

    MHD_Result queue(MHD_Connection* connection, ConnectionState& state, unsigned status,
                     MHD_Response* response, std::uint64_t bytes);
    MHD_Result queuePage(MHD_Connection* connection, ConnectionState& state);
    void closeSocket(int fd, CloseReason reason) const;
    static void answerAndClose(int fd, const std::string* answer);
    void reap();

    ServerSettings settings;
    int listenFd;
    AccessLog* accessLog;
    pages::RandomSource random;
    const Dealer dealer;
    std::atomic<std::shared_ptr<const collections::SayingStore>> store;
    const std::string requestTimeout =
        rawAnswer("HTTP/1.1 408 Request Timeout", "", "The request took too long to arrive");
    const std::string unavailable =
        rawAnswer("HTTP/1.1 503 Service Unavailable", "Retry-After: 1\r\n",
                  "Too many connections; try again shortly");
    const std::string tooLargeMidBody =
        rawAnswer("HTTP/1.1 413 Content Too Large", "", "The request's body is too large");
    const std::string notFoundPage = errorPage("Not found: the sayings are at /saying/");
    const std::string methodPage = errorPage("Only GET and HEAD are answered here");
    const std::string badRequestPage = errorPage("Bad request");
    const std::string tooLargePage = errorPage("The request's body is too large");
    MHD_Response* notFound = nullptr;
    MHD_Response* methodNotAllowed = nullptr;
    MHD_Response* badRequest = nullptr;
    MHD_Response* tooLarge = nullptr;
    ConnectionRegistry registry;
    MHD_Daemon* daemon = nullptr;
    bool accepting = true;

    std::mutex reaperMutex;
    std::condition_variable reaperWake;
    bool stopping = false;
    std::thread reaper;
};

namespace {

MHD_Response* fixedResponse(const std::string& page, bool close, const char* allow = nullptr) {
    MHD_Response* response = MHD_create_response_from_buffer(
        page.size(), const_cast<char*>(page.data()), MHD_RESPMEM_PERSISTENT);
    if (response == nullptr) {
        throw ServerError("cannot make the error answers");
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, kHtml);
    if (close) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    }
    if (allow != nullptr) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, allow);
    }
    return response;
}

}  // namespace

SayingsServer::Engine::Engine(int fd, const ServerSettings& s,
                              std::shared_ptr<const collections::SayingStore> initial,
                              AccessLog* log)
    : settings(s),
      listenFd(fd),
      accessLog(log),
      dealer(s.deckKey ? *s.deckKey : DeckKey::random()),
      store(std::move(initial)),
      registry(s.limits, [this](int socket, CloseReason reason) { closeSocket(socket, reason); }) {
    notFound = fixedResponse(notFoundPage, false);
    methodNotAllowed = fixedResponse(methodPage, true, "GET, HEAD");
    badRequest = fixedResponse(badRequestPage, true);
    tooLarge = fixedResponse(tooLargePage, true);

    const unsigned threads = settings.threads != 0 ? settings.threads : defaultThreads();
    // The library refuses connections beyond its own limit without a word, so
    // it is set above the registry's, leaving room for the connections the
    // registry is closing and the ones it answers 503.
    const std::size_t libraryLimit = settings.limits.total + settings.limits.total / 4 + 64;
    const unsigned flags =
        MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_TURBO | MHD_USE_ITC;
    const auto backstop =
        std::chrono::ceil<std::chrono::seconds>(settings.limits.idle + settings.limits.head) +
        std::chrono::seconds(1);
    daemon = MHD_start_daemon(
        flags, 0, nullptr, nullptr, &Engine::answer, this, MHD_OPTION_LISTEN_SOCKET,
        static_cast<MHD_socket>(listenFd), MHD_OPTION_THREAD_POOL_SIZE, threads,
        MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(libraryLimit),
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, settings.connectionMemory,
        MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(backstop.count()),
        MHD_OPTION_NOTIFY_CONNECTION, &Engine::notify, this, MHD_OPTION_NOTIFY_COMPLETED,
        &Engine::completed, this, MHD_OPTION_URI_LOG_CALLBACK, &Engine::requestLine, this,
        MHD_OPTION_STRICT_FOR_CLIENT, 0, MHD_OPTION_END);
    if (daemon == nullptr) {
        MHD_destroy_response(notFound);
        MHD_destroy_response(methodNotAllowed);
        MHD_destroy_response(badRequest);
        MHD_destroy_response(tooLarge);
        throw ServerError("the HTTP library would not start");
    }
    reaper = std::thread([this] { reap(); });
}

SayingsServer::Engine::~Engine() {
    {
        const std::lock_guard lock(reaperMutex);
        stopping = true;
    }
    reaperWake.notify_all();
    reaper.join();
    MHD_stop_daemon(daemon);
    if (accepting) {
        ::close(listenFd);
    }
    MHD_destroy_response(notFound);
    MHD_destroy_response(methodNotAllowed);
    MHD_destroy_response(badRequest);
    MHD_destroy_response(tooLarge);
}

void SayingsServer::Engine::reap() {
    std::unique_lock lock(reaperMutex);
    while (!reaperWake.wait_for(lock, kReaperTick, [this] { return stopping; })) {
        registry.expire(Clock::now());
    }
}

void SayingsServer::Engine::closeSocket(int fd, CloseReason reason) const {
    answerAndClose(fd, reason == CloseReason::Refused       ? &unavailable
                       : reason == CloseReason::HeadTimeout ? &requestTimeout
                                                            : nullptr);
}

void SayingsServer::Engine::answerAndClose(int fd, const std::string* answer) {
    if (answer != nullptr) {
        ::send(fd, answer->data(), answer->size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    ::shutdown(fd, SHUT_WR);
    // Bytes left unread would make the close a reset, which can destroy the
    // answer before the client reads it.
    drainReceived(fd);
    // Wakes the library's wait on this socket, so that it closes it.
    ::shutdown(fd, SHUT_RD);
}

void SayingsServer::Engine::notify(void* cls, MHD_Connection* connection, void** socketContext,
                                   MHD_ConnectionNotificationCode code) {
    auto& engine = *static_cast<Engine*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        const MHD_ConnectionInfo* fd =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        const MHD_ConnectionInfo* address =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        auto* state = new ConnectionState;
        state->fd = fd->connect_fd;
        watchHeads(state->fd);
        state->record = engine.registry.opened(
            fd->connect_fd, clientAddress(address == nullptr ? nullptr : address->client_addr),
            Clock::now());
        *socketContext = state;
    } else if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
        auto* state = static_cast<ConnectionState*>(*socketContext);
        if (state != nullptr) {
            unwatchHeads(state->fd);
            engine.registry.closed(state->record);
            delete state;
        }
        *socketContext = nullptr;
    }
}

void* SayingsServer::Engine::requestLine(void* cls, const char*, MHD_Connection* connection) {
    auto& engine = *static_cast<Engine*>(cls);
    ConnectionState* state = stateOf(connection);
    if (state != nullptr) {
        engine.registry.requestBegun(state->record, Clock::now());
        state->request.headSeen = false;
        state->request.answered = false;
    }
    return state;
}

MHD_Result SayingsServer::Engine::answer(void* cls, MHD_Connection* connection, const char* url,
                                         const char* method, const char* version, const char*,
                                         std::size_t* uploadSize, void** requestContext) {
    auto& engine = *static_cast<Engine*>(cls);
    auto* state = static_cast<ConnectionState*>(*requestContext);
    if (state == nullptr) {
        return MHD_NO;
    }
    RequestState& request = state->request;
    if (request.answered) {
        *uploadSize = 0;
        return MHD_YES;
    }
    if (!request.headSeen) {
        // The call that announces the request. Answers queued now make the
        // library close the connection after them: right for the refusals,
        // so only those are queued here.
        request = RequestState{};
        request.headSeen = true;
        FactsReader reader;
        reader.facts.method = method;
        reader.facts.path = url;
        reader.facts.version = version;
        MHD_get_connection_values_n(connection, MHD_HEADER_KIND, &FactsReader::take, &reader);
        request.verdict = screenRequest(reader.facts, engine.settings.bodyCap);
        if (engine.accessLog != nullptr) {
            request.method = method;
            request.target = url;
            request.version = version;
        }
        switch (request.verdict) {
            case Verdict::BadRequest:
                return engine.queue(connection, *state, MHD_HTTP_BAD_REQUEST, engine.badRequest,
                                    engine.badRequestPage.size());
            case Verdict::MethodNotAllowed:
                return engine.queue(connection, *state, MHD_HTTP_METHOD_NOT_ALLOWED,
                                    engine.methodNotAllowed, engine.methodPage.size());
            case Verdict::BodyTooLarge:
                return engine.queue(connection, *state, MHD_HTTP_CONTENT_TOO_LARGE, engine.tooLarge,
                                    engine.tooLargePage.size());
            case Verdict::SayingPage:
            case Verdict::NotFound:
                break;
        }
        return MHD_YES;
    }
    if (*uploadSize != 0) {
        // A body on GET or HEAD means nothing here: read and dropped.
        request.bodyBytes += *uploadSize;
        *uploadSize = 0;
        if (request.bodyBytes > engine.settings.bodyCap) {
            // The library takes no answer while a body is arriving, so the
            // answer goes out directly and the library drops the connection.
            request.answered = true;
            request.status = MHD_HTTP_CONTENT_TOO_LARGE;
            request.bytes = engine.tooLargePage.size();
            engine.registry.answerQueued(state->record);
            answerAndClose(state->fd, &engine.tooLargeMidBody);
            return MHD_NO;
        }
        return MHD_YES;
    }
    if (request.verdict == Verdict::SayingPage) {
        return engine.queuePage(connection, *state);
    }
    return engine.queue(connection, *state, MHD_HTTP_NOT_FOUND, engine.notFound,
                        engine.notFoundPage.size());
}

MHD_Result SayingsServer::Engine::queue(MHD_Connection* connection, ConnectionState& state,
                                        unsigned status, MHD_Response* response,
                                        std::uint64_t bytes) {
    state.request.answered = true;
    state.request.status = status;
    state.request.bytes = bytes;
    registry.answerQueued(state.record);
    return MHD_queue_response(connection, status, response);
}

MHD_Result SayingsServer::Engine::queuePage(MHD_Connection* connection, ConnectionState& state) {
    // Each of the library's threads renders into its own buffer, which keeps
    // its room from one answer to the next.
    thread_local std::string page;
    CookieReader cookies;
    MHD_get_connection_values_n(connection, MHD_HEADER_KIND, &CookieReader::take, &cookies);
    pages::SayingChoice choice;
    {
        const std::shared_ptr<const collections::SayingStore> current = store.load();
        choice = pages::chooseSaying(*current, std::span(cookies.values.data(), cookies.count),
                                     dealer, random);
        const collections::SayingStore::Entry entry = (*current)[choice.index];
        pages::renderSayingPage(entry.saying, entry.author, entry.needsEscaping, page);
    }
    MHD_Response* response =
        MHD_create_response_from_buffer(page.size(), page.data(), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) {
        return MHD_NO;
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, kHtml);
    if (!choice.setCookie.empty()) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_SET_COOKIE, choice.setCookie.c_str());
    }
    const MHD_Result queued = queue(connection, state, MHD_HTTP_OK, response, page.size());
    MHD_destroy_response(response);
    return queued;
}

void SayingsServer::Engine::completed(void* cls, MHD_Connection* connection, void** requestContext,
                                      MHD_RequestTerminationCode code) {
    auto& engine = *static_cast<Engine*>(cls);
    auto* state = static_cast<ConnectionState*>(*requestContext);
    if (state == nullptr) {
        return;
    }
    RequestState& request = state->request;
    if (engine.accessLog != nullptr && request.status != 0) {
        const MHD_ConnectionInfo* address =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        const bool whole = code == MHD_REQUEST_TERMINATED_COMPLETED_OK;
        engine.accessLog->write(clientText(address == nullptr ? nullptr : address->client_addr),
                                request.method, request.target, request.version, request.status,
                                whole ? request.bytes : 0);
    }
    engine.registry.answerDone(state->record, Clock::now());
    request.headSeen = false;
    request.status = 0;
    *requestContext = nullptr;
}

SayingsServer::SayingsServer(int listenFd, const ServerSettings& settings,
                             std::shared_ptr<const collections::SayingStore> store,
                             AccessLog* accessLog)
    : engine_(std::make_unique<Engine>(listenFd, settings, std::move(store), accessLog)) {}

SayingsServer::~SayingsServer() = default;

void SayingsServer::replaceStore(std::shared_ptr<const collections::SayingStore> store) {
    engine_->store.store(std::move(store));
}

void SayingsServer::stopAccepting() {
    if (!engine_->accepting) {
        return;
    }
    engine_->accepting = false;
    const MHD_socket fd = MHD_quiesce_daemon(engine_->daemon);
    ::close(fd >= 0 ? fd : engine_->listenFd);
}

bool SayingsServer::waitForAnswers(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (engine_->registry.busy() != 0) {
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::size_t raiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 1024;
    }
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    return static_cast<std::size_t>(limit.rlim_cur);
}

}  // namespace zorivel::sayings

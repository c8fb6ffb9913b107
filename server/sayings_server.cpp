#include "server/sayings_server.h"

#include <httplib.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <future>
#include <iostream>
#include <limits>
#include <mutex>
#include <random>
#include <thread>

#include "server/deck/dealer.h"
#include "server/saying_page.h"
#include "server/session_cookie.h"

namespace zorivel::sayings {

namespace {

constexpr const char* kHtml = "text/html; charset=utf-8";

// A kept connection may sit idle between presses for a while; the program
// probes it before reuse, so a generous limit only saves reconnects.
constexpr time_t kKeepAliveSeconds = 30;
constexpr std::size_t kKeepAliveRequests = 10'000;
// Each open connection holds a worker while it is kept alive.
constexpr std::size_t kWorkers = 32;
// How long a stop waits for answers under way. A worker waiting on an idle
// kept connection only notices the stop when its keep-alive time ends, so
// after this the process ends and the system closes those connections.
constexpr auto kStopGrace = std::chrono::seconds(2);

// Seeds for new decks.
class RandomSeeds {
public:
    RandomSeeds() : engine_(std::random_device{}()) {}
    std::uint64_t next() {
        const std::lock_guard lock(mutex_);
        return engine_();
    }

private:
    std::mutex mutex_;
    std::mt19937_64 engine_;
};

std::string sessionOf(const httplib::Request& request) {
    const std::size_t count = request.get_header_value_count("Cookie");
    for (std::size_t i = 0; i < count; ++i) {
        if (const auto value = sessionCookieValue(request.get_header_value("Cookie", i))) {
            return std::string(*value);
        }
    }
    return {};
}

// What the decks are dealt from.
DeckCollection deckCollectionOf(const std::vector<SayingEntry>& collection) {
    CollectionFingerprint fingerprint;
    for (const SayingEntry& entry : collection) {
        fingerprint.add(entry.saying, entry.author);
    }
    return DeckCollection{static_cast<std::uint32_t>(collection.size()), fingerprint.value()};
}

std::string errorPage(int status) {
    const std::string what = status == 404 ? "Not found: the sayings are at /saying/"
                                           : "Error " + std::to_string(status);
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head><meta charset=\"utf-8\"><title>" + what +
           "</title></head>\n<body><p>" + what + "</p></body>\n</html>\n";
}

std::string urlHost(const std::string& host) {
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

void configure(httplib::Server& server, const std::vector<SayingEntry>& collection,
               const Dealer& dealer, RandomSeeds& seeds) {
    server.set_keep_alive_timeout(kKeepAliveSeconds);
    server.set_keep_alive_max_count(kKeepAliveRequests);
    server.set_payload_max_length(64 * 1024);
    server.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    // Replaces the library's default, which adds SO_REUSEPORT: with it a
    // second server on a busy port would bind too and share its requests
    // instead of failing.
    server.set_socket_options([](socket_t sock) {
        const int on = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    });

    server.Get("/saying/", [&collection, &dealer, &seeds, deck = deckCollectionOf(collection)](
                               const httplib::Request& req, httplib::Response& res) {
        const Deal deal = dealer.deal(sessionOf(req), deck, seeds.next());
        res.set_header("Set-Cookie", sessionCookie(deal.cookie));
        res.set_content(renderSayingPage(collection[deal.entry]), kHtml);
    });
    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty()) {
            res.set_content(errorPage(res.status), kHtml);
        }
    });
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
            res.status = 500;
            res.set_content(errorPage(500), kHtml);
        });
}

}  // namespace

int runSayingsServer(const std::string& host, int port, std::vector<SayingEntry> collection,
                     const DeckKey& deckKey) {
    if (collection.empty() || collection.size() > std::numeric_limits<std::uint32_t>::max()) {
        std::cerr << "zorivel-sayings: no sayings to serve, or more than a deck holds\n";
        return 1;
    }
    // The signals are taken by sigwait below; every thread started from here
    // on inherits the mask, so none of them is interrupted by one.
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    const Dealer dealer(deckKey);
    RandomSeeds seeds;
    httplib::Server server;
    configure(server, collection, dealer, seeds);

    errno = 0;
    const int boundPort =
        port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
    if (boundPort < 0) {
        const int cause = errno;
        std::cerr << "zorivel-sayings: cannot listen on " << urlHost(host) << ':' << port << ": "
                  << (cause != 0 ? std::strerror(cause)
                                 : "the address does not resolve or cannot be used")
                  << '\n';
        return 1;
    }
    std::cout << "listening on http://" << urlHost(host) << ':' << boundPort << "/saying/"
              << std::endl;

    std::atomic<bool> stopping{false};
    std::promise<void> ended;
    std::future<void> hasEnded = ended.get_future();
    std::thread serving([&] {
        server.listen_after_bind();
        ended.set_value();
        if (!stopping) {
            // Wakes the wait below: the server ended without being asked to.
            kill(getpid(), SIGUSR1);
        }
    });

    int received = 0;
    sigwait(&signals, &received);
    stopping = true;
    server.stop();
    const int status = received == SIGUSR1 ? 1 : 0;
    if (status != 0) {
        std::cerr << "zorivel-sayings: the server stopped unexpectedly\n";
    }
    if (hasEnded.wait_for(kStopGrace) != std::future_status::ready) {
        std::cout.flush();
        std::cerr.flush();
        std::_Exit(status);
    }
    serving.join();
    return status;
}

}  // namespace zorivel::sayings

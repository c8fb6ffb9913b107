// What a dead first address costs. A client's first connection to a name
// whose first address never answers while its second does: the set-up
// (resolving and connecting) next to the same set-up to a name that has only
// the live address; the race makes it cost the 250 ms attempt delay. Then a
// later connection of the same client, as when the server has closed a kept
// connection: a whole GET on a new connection, against the same on a name
// that has only the live address; the client tries the address that won
// before first, so the dead one should cost nothing. Beside them, for a name
// whose IPv6 address is dead and whose IPv4 address answers, ours next to
// libcurl's (which races only across families, and gives a second address
// of one family half the limit). It all runs in a network namespace the
// benchmark makes and drops, with its own /etc/hosts, so the system's
// resolver gives the names their addresses and no traffic leaves the
// loopback interface of that namespace.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/answers.h"
#include "bench/goal.h"
#include "bench/loopback_server.h"
#include "bench/statistics.h"
#include "retrieval/http/address_race.h"
#include "retrieval/http/canceller.h"
#include "retrieval/http/connection.h"
#include "retrieval/http/http_client.h"
#include "tests/support/full_listener.h"
#include "tests/support/private_network.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kDeadFirst = "dead-first.test";  // 127.0.0.1 dead, 127.0.0.5 live
constexpr const char* kLiveOnly = "live-only.test";    // 127.0.0.5
constexpr const char* kDeadSix = "dead-six.test";      // ::1 dead, 127.0.0.1 live
constexpr int kRounds = 15;
constexpr int kLaterRounds = 201;  // a GET on loopback takes a fraction of a millisecond

// A listener on the live address that takes every connection; the queue is
// emptied between rounds so it never fills.
class LiveListener {
public:
    explicit LiveListener(const char* address)
        : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, address, &a.sin_addr);
        socklen_t len = sizeof a;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), len) < 0 ||
            listen(fd_, 256) < 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) < 0)
            throw std::runtime_error(std::string("live listener: ") + std::strerror(errno));
        port_ = ntohs(a.sin_port);
    }
    ~LiveListener() { ::close(fd_); }
    LiveListener(const LiveListener&) = delete;
    LiveListener& operator=(const LiveListener&) = delete;

    std::uint16_t port() const { return port_; }
    void drain() const {
        for (int c; (c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
            ::close(c);
    }

private:
    int fd_;
    std::uint16_t port_ = 0;
};

double ourSetUp(const char* name, std::uint16_t port) {
    const zorivel::http::Canceller canceller;
    const auto start = Clock::now();
    const zorivel::http::Connection connection(name, port, 120s, canceller);
    return zorivel::bench::secondsSince(start);
}

double curlSetUp(const char* name, std::uint16_t port) {
    CURL* curl = curl_easy_init();
    const std::string url = "http://" + std::string(name) + ":" + std::to_string(port) + "/";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 120'000L);
    const auto start = Clock::now();
    const CURLcode rc = curl_easy_perform(curl);
    const double took = zorivel::bench::secondsSince(start);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK)
        throw std::runtime_error(std::string("libcurl: ") + curl_easy_strerror(rc));
    return took;
}

// A GET on a new connection: the server closes after every answer.
double ourGet(zorivel::http::HttpClient& client, const std::string& url) {
    const auto start = Clock::now();
    if (client.get(url).empty())
        throw std::runtime_error("an empty page from " + url);
    return zorivel::bench::secondsSince(start);
}

// The resolver alone, as a connection asks it: with two addresses glibc
// sorts them (RFC 6724), which costs a netlink dump of the interfaces'
// addresses and a UDP connect to each, where one address needs no sorting.
double resolving(const char* name) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const auto start = Clock::now();
    if (const int rc = getaddrinfo(name, "8080", &hints, &found); rc != 0)
        throw std::runtime_error(std::string("resolving ") + name + ": " + gai_strerror(rc));
    const double took = zorivel::bench::secondsSince(start);
    freeaddrinfo(found);
    return took;
}

std::string pageUrl(const char* name, std::uint16_t port) {
    return "http://" + std::string(name) + ":" + std::to_string(port) + "/saying/";
}

// Later connections of one client to each name, the first GET of each (the
// dead-first client's race) left out: the medians, then that first GET, then
// the medians of the resolver alone for each name.
std::string measureLaterConnections() {
    const std::string page = zorivel::bench::sayingPage(20 * 1024, 300);
    const std::string answer =
        "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
        "Content-Length: " +
        std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
    const zorivel::bench::LoopbackServer live(
        answer, zorivel::bench::LoopbackServer::AfterAnswer::close, "127.0.0.5");
    const zorivel::testing::FullListener dead("127.0.0.1", live.port());
    zorivel::http::HttpClient deadFirstClient;
    zorivel::http::HttpClient liveOnlyClient;
    const std::string deadFirstUrl = pageUrl(kDeadFirst, live.port());
    const std::string liveOnlyUrl = pageUrl(kLiveOnly, live.port());
    const double race = ourGet(deadFirstClient, deadFirstUrl);
    ourGet(liveOnlyClient, liveOnlyUrl);
    std::vector<double> deadFirst, liveOnly, resolveTwo, resolveOne;
    // Each round starts with the other one, so neither always follows the other.
    for (int round = 0; round < kLaterRounds; ++round) {
        if (round % 2 == 0) {
            deadFirst.push_back(ourGet(deadFirstClient, deadFirstUrl));
            liveOnly.push_back(ourGet(liveOnlyClient, liveOnlyUrl));
            resolveTwo.push_back(resolving(kDeadFirst));
            resolveOne.push_back(resolving(kLiveOnly));
        } else {
            liveOnly.push_back(ourGet(liveOnlyClient, liveOnlyUrl));
            deadFirst.push_back(ourGet(deadFirstClient, deadFirstUrl));
            resolveOne.push_back(resolving(kLiveOnly));
            resolveTwo.push_back(resolving(kDeadFirst));
        }
    }
    using zorivel::bench::median;
    std::ostringstream out;
    out << median(deadFirst) << ' ' << median(liveOnly) << ' ' << race << ' ' << median(resolveTwo)
        << ' ' << median(resolveOne);
    return out.str();
}

// The medians, in seconds, as one line of text: the first connections'
// set-ups, the later connections' GETs, and the IPv6 pair, "-" when this
// network has no ::1.
std::string measure() {
    const LiveListener live("127.0.0.5");
    const zorivel::testing::FullListener dead("127.0.0.1", live.port());
    std::vector<double> deadFirst, liveOnly;
    // One unmeasured first: the resolver's first use.
    ourSetUp(kLiveOnly, live.port());
    for (int round = 0; round < kRounds; ++round) {
        deadFirst.push_back(ourSetUp(kDeadFirst, live.port()));
        liveOnly.push_back(ourSetUp(kLiveOnly, live.port()));
        live.drain();
    }
    std::ostringstream out;
    out << zorivel::bench::median(deadFirst) << ' ' << zorivel::bench::median(liveOnly) << ' '
        << measureLaterConnections();
    try {
        const LiveListener liveFour("127.0.0.1");
        const zorivel::testing::FullListener deadSix("::1", liveFour.port());
        std::vector<double> ours, curl;
        curlSetUp(kDeadSix, liveFour.port());
        for (int round = 0; round < kRounds; ++round) {
            ours.push_back(ourSetUp(kDeadSix, liveFour.port()));
            curl.push_back(curlSetUp(kDeadSix, liveFour.port()));
            liveFour.drain();
        }
        out << ' ' << zorivel::bench::median(ours) << ' ' << zorivel::bench::median(curl);
    } catch (const std::exception& e) {
        out << " - - " << e.what();
    }
    return out.str();
}

}  // namespace

int main() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const std::string hosts =
        "127.0.0.1 dead-first.test\n127.0.0.5 dead-first.test\n127.0.0.5 live-only.test\n"
        "::1 dead-six.test\n127.0.0.1 dead-six.test\n";
    const zorivel::testing::PrivateNetworkRun run =
        zorivel::testing::runInPrivateNetwork(hosts, measure, 120s);
    curl_global_cleanup();
    if (run.unavailable) {
        // Not this program's failure: the machine does not let it measure.
        std::printf("address race: not measured: %s\n", run.unavailable->c_str());
        return 0;
    }
    double deadFirst = 0, liveOnly = 0, laterDeadFirst = 0, laterLiveOnly = 0, race = 0;
    double resolveTwo = 0, resolveOne = 0;
    std::istringstream figures(run.report);
    if (!(figures >> deadFirst >> liveOnly >> laterDeadFirst >> laterLiveOnly >> race >>
          resolveTwo >> resolveOne) ||
        liveOnly <= 0 || laterLiveOnly <= 0) {
        std::printf("address race: not measured: %s\n", run.report.c_str());
        return 1;
    }
    std::printf(
        "first connection, median of %d set-ups each: dead first %.3f ms, live only %.3f ms "
        "(the attempt delay is %lld ms)\n",
        kRounds, deadFirst * 1e3, liveOnly * 1e3,
        static_cast<long long>(zorivel::http::kAttemptDelay.count()));
    std::printf(
        "later connections of one client, median of %d GETs each, a new connection each: "
        "dead first %.3f ms, live only %.3f ms (that client's first GET, its race: %.3f ms)\n",
        kLaterRounds, laterDeadFirst * 1e3, laterLiveOnly * 1e3, race * 1e3);
    using zorivel::bench::Better;
    zorivel::bench::reportRatio(
        "Later connection of a client, dead first address / live address only",
        laterDeadFirst / laterLiveOnly, Better::lower, 1.5);
    zorivel::bench::reportFigure("First connection, dead first address / live address only",
                                 deadFirst / liveOnly, "");
    zorivel::bench::reportFigure("Set-up, first connection, dead first address", deadFirst * 1e3,
                                 "ms");
    zorivel::bench::reportFigure("Set-up, live address only", liveOnly * 1e3, "ms");
    zorivel::bench::reportFigure("GET, later connection, dead first address", laterDeadFirst * 1e3,
                                 "ms");
    zorivel::bench::reportFigure("GET, later connection, live address only", laterLiveOnly * 1e3,
                                 "ms");
    // What the two names' GETs differ by besides the race: the resolver.
    zorivel::bench::reportFigure("Resolving, the name with two addresses", resolveTwo * 1e3, "ms");
    zorivel::bench::reportFigure("Resolving, the name with one address", resolveOne * 1e3, "ms");
    double oursSix = 0, curlSix = 0;
    if (figures >> oursSix >> curlSix && curlSix > 0) {
        std::printf("dead IPv6, live IPv4: ours %.3f ms, libcurl %.3f ms\n", oursSix * 1e3,
                    curlSix * 1e3);
        zorivel::bench::reportFigure("Set-up, dead IPv6 first, ours / libcurl", oursSix / curlSix,
                                     "");
    } else {
        std::printf("dead IPv6 first: not measured: %s\n", run.report.c_str());
    }
    return 0;
}

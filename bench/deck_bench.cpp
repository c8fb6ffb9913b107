// What dealing from the session cookie costs the sayings server: one deal,
// for the bundled collection's size and for a collection of a million, next
// to one request on a kept connection to the real server, which deals on
// every answer, sending back the cookie of the answer before. The deal must
// stay a small share of the request.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>

#include "bench/goal.h"
#include "bench/median_reporter.h"
#include "server/deck/dealer.h"
#include "tests/support/sayings_server_process.h"

namespace {

using zorivel::sayings::Dealer;
using zorivel::sayings::DeckCollection;
using zorivel::sayings::DeckKey;

// The sequence is seeded with 1, so each run of the benchmark draws the same numbers, though the
// key is fresh. Drawing a number is inside the timed loop and counts towards the deal.
void registerDeal(const char* name, std::uint32_t size) {
    benchmark::RegisterBenchmark(name, [size](benchmark::State& state) {
        const Dealer dealer(DeckKey::random());
        const DeckCollection collection{size, 0x5eedu};
        std::mt19937_64 random(1);
        // The first deal starts from an empty cookie and is made before the timed loop, so each
        // timed deal starts from the cookie of the deal before it.
        std::string cookie = dealer.deal("", collection, random()).cookie;
        for (auto _ : state) {
            zorivel::sayings::Deal deal = dealer.deal(cookie, collection, random());
            benchmark::DoNotOptimize(deal.entry);
            cookie = std::move(deal.cookie);
        }
    })->UseRealTime();
}

// A client of one kept connection that sends the session cookie back and
// reads each answer whole, with no more work than that.
class CookieClient {
public:
    explicit CookieClient(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int on = 1;
        // A failed socket ends the test before the calls that would use its descriptor.
        // TCP_NODELAY sends each small request at once instead of holding it back for an
        // acknowledgement.
        if (fd_ < 0 || ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0 ||
            ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("deck bench: cannot connect to the sayings server");
        }
    }
    ~CookieClient() { ::close(fd_); }
    CookieClient(const CookieClient&) = delete;
    CookieClient& operator=(const CookieClient&) = delete;

    // One round trip. The cookie is absent from the first request of a connection and taken anew
    // from each answer, so presses on one client depend on their order.
    void press() {
        std::string request = "GET /saying/ HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        if (!cookie_.empty()) {
            request += "Cookie: " + cookie_ + "\r\n";
        }
        request += "\r\n";
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE that would end the process. A partly sent request counts as a failure too.
        if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(request.size())) {
            throw std::runtime_error("deck bench: send failed");
        }
        std::size_t headEnd;
        // An answer may arrive in pieces, so the search is repeated over the whole buffer after
        // each read until the blank line is there.
        while ((headEnd = answer_.find("\r\n\r\n")) == std::string::npos) {
            receive();
        }
        // head and length point into answer_, which receive() may reallocate. Both fields must
        // therefore be read before the body loop below.
        const std::string_view head(answer_.data(), headEnd);
        cookie_ = std::string(field(head, "Set-Cookie: "));
        // Only the name and value go back, not the attributes: "a=b; Path=/" becomes "a=b".
        // Without a semicolon find gives npos and the whole text is kept.
        cookie_ = cookie_.substr(0, cookie_.find(';'));
        const std::string_view length = field(head, "Content-Length: ");
        std::size_t bodySize = 0;
        std::from_chars(length.data(), length.data() + length.size(), bodySize);
        // With a head of 150 bytes and a body of 90, the answer is complete at 150 + 4 + 90 = 244
        // bytes.
        while (answer_.size() < headEnd + 4 + bodySize) {
            receive();
        }
        // Only this answer is removed; bytes read beyond it stay at the front for the next press.
        answer_.erase(0, headEnd + 4 + bodySize);
    }

private:
    // Matches the name exactly, letter case included, and returns a view into head. The last field
    // has no line end within head, so find gives npos and the rest is taken.
    static std::string_view field(std::string_view head, std::string_view name) {
        const std::size_t at = head.find(name);
        if (at == std::string_view::npos) {
            throw std::runtime_error("deck bench: the answer lacks " + std::string(name));
        }
        const std::string_view rest = head.substr(at + name.size());
        return rest.substr(0, rest.find("\r\n"));
    }
    void receive() {
        char buffer[16384];
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
        // Zero means the peer closed, a negative value an error. Throwing on both ends the loops
        // in press(), which would otherwise wait forever.
        if (got <= 0) {
            throw std::runtime_error("deck bench: the server closed the connection");
        }
        answer_.append(buffer, static_cast<std::size_t>(got));
    }

    int fd_;
    std::string cookie_;
    std::string answer_;
};

std::uint16_t portOf(const std::string& url) {
    // http://127.0.0.1:PORT/saying/
    const std::size_t colon = url.rfind(':');
    std::uint16_t port = 0;
    std::from_chars(url.data() + colon + 1, url.data() + url.size(), port);
    return port;
}

}  // namespace

int main(int argc, char** argv) {
    const zorivel::testing::SayingsServerProcess server(ZORIVEL_SAYINGS_BINARY);
    if (server.url().empty()) {
        std::fprintf(stderr, "deck bench: the sayings server did not start: %s\n",
                     server.errors().c_str());
        return 1;
    }
    registerDeal("deck/deal/78", 78);
    // 2^20 + 3 = 1048579, the number in the name. The names are repeated below to look up the
    // results, so they must change together.
    registerDeal("deck/deal/1048579", (1u << 20) + 3);
    const std::uint16_t port = portOf(server.url());
    benchmark::RegisterBenchmark("deck/request", [port](benchmark::State& state) {
        // Connecting happens before the timed loop, so only the round trips are measured.
        CookieClient client(port);
        for (auto _ : state) {
            client.press();
        }
    })->UseRealTime();

    zorivel::bench::MedianReporter reporter;
    zorivel::bench::runInterleaved(argc, argv, reporter);
    std::printf("\n");
    if (reporter.ran({"deck/deal/78", "deck/deal/1048579", "deck/request"})) {
        const double request = reporter.seconds("deck/request");
        zorivel::bench::reportFigure("deck: one deal, 78 sayings",
                                     reporter.seconds("deck/deal/78") * 1e9, "ns");
        zorivel::bench::reportFigure("deck: one deal, 1048579 sayings",
                                     reporter.seconds("deck/deal/1048579") * 1e9, "ns");
        zorivel::bench::reportFigure("deck: one request with the cookie on a kept connection",
                                     request * 1e6, "us");
        // With a request of 100 us, a deal may take up to 5 us. The result is not used, so a
        // missed goal leaves the exit status at 0.
        zorivel::bench::reportRatio(
            "deck: a deal of a million-saying deck / a request with the cookie",
            reporter.seconds("deck/deal/1048579") / request, zorivel::bench::Better::lower, 0.05);
    }
    return 0;
}

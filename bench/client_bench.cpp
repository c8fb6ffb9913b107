// Our HTTP client against libcurl and a raw socket floor, each against the
// same in-process loopback server, in one interleaved run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/answers.h"
#include "bench/statistics.h"
#include "bench/curl_client.h"
#include "bench/goal.h"
#include "bench/loopback_server.h"
#include "bench/median_reporter.h"
#include "bench/raw_connection.h"
#include "retrieval/http/http_client.h"
#include "retrieval/http/request.h"
#include "retrieval/http/url.h"

namespace {

using zorivel::bench::Better;
using zorivel::bench::CurlClient;
using zorivel::bench::LoopbackServer;
using zorivel::bench::RawConnection;
using zorivel::bench::reportFigure;
using zorivel::bench::reportRatio;
using zorivel::http::ClientOptions;
using zorivel::http::HttpClient;

constexpr std::size_t kPageBytes = 20 * 1024;
constexpr std::size_t kBigBody = 64 * 1024 * 1024;
constexpr std::size_t kChunkBytes = 16 * 1024;

struct Peer {
    std::unique_ptr<LoopbackServer> server;
    // The body alone, without head or chunk framing. Our client and libcurl are checked against
    // it, while the floor reads count the whole answer.
    std::size_t bodySize = 0;
    std::string request;  // the bytes our client sends, for the floor
};

struct Servers {
    Peer page;           // 20 KiB page by Content-Length, connection kept
    Peer contentLength;  // 64 MiB, connection kept
    Peer chunked;        // 64 MiB in 16 KiB chunks, connection kept
    Peer untilClose;     // 64 MiB, closed after the body
};
// Points at a local of main, set before registerAll. The registered benchmarks keep references
// into it, so it has to outlive their runs.
Servers* servers = nullptr;

// The server is made first, because the request bytes are built from the URL it reports.
Peer makePeer(const std::string& answer, std::size_t bodySize, LoopbackServer::AfterAnswer after) {
    Peer p;
    p.server = std::make_unique<LoopbackServer>(answer, after);
    p.bodySize = bodySize;
    p.request = zorivel::http::buildGetRequest(zorivel::http::parseUrl(p.server->url()), "");
    return p;
}

bool checkSize(benchmark::State& state, std::size_t got, std::size_t want) {
    if (got == want)
        return true;
    // SkipWithError marks the run as failed but does not leave the benchmark function, so callers
    // have to return when this gives false.
    state.SkipWithError(
        ("body of " + std::to_string(got) + " bytes, expected " + std::to_string(want)).c_str());
    return false;
}

// With freshEachTime, every iteration replaces the client, so making the new one and destroying
// the last both fall inside the timing. Without it, one client serves all iterations and the
// untimed first GET pays for the connection.
void ours(benchmark::State& state, const Peer& peer, ClientOptions options, bool freshEachTime) {
    const std::string url = peer.server->url();
    auto client = std::make_unique<HttpClient>(options);
    if (!freshEachTime)
        client->get(url);  // the connection is set up before the timing
    for (auto _ : state) {
        if (freshEachTime)
            client = std::make_unique<HttpClient>(options);
        const std::string body = client->get(url);
        if (!checkSize(state, body.size(), peer.bodySize))
            return;
    }
    // Counts body bytes only, in the floor runs too, so the throughput columns of all clients
    // compare the same payload.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(peer.bodySize));
}

// Keeps the same steps as ours(), including the returned string and the size check, so that the
// two differ only in the client. A change to one loop belongs in the other as well.
void curl(benchmark::State& state, const Peer& peer, bool freshEachTime) {
    const std::string url = peer.server->url();
    auto client = std::make_unique<CurlClient>();
    if (!freshEachTime)
        client->get(url);
    for (auto _ : state) {
        if (freshEachTime)
            client = std::make_unique<CurlClient>();
        const std::string body = client->get(url);
        if (!checkSize(state, body.size(), peer.bodySize))
            return;
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(peer.bodySize));
}

void floorKept(benchmark::State& state, const Peer& peer) {
    RawConnection connection(peer.server->port());
    for (auto _ : state) {
        connection.sendAll(peer.request);
        // Has to take the whole answer, head and framing included: bytes left in the socket would
        // be counted towards the next iteration's answer.
        connection.receiveExactly(peer.server->answerSize());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(peer.bodySize));
}

void floorUntilClose(benchmark::State& state, const Peer& peer) {
    for (auto _ : state) {
        // The server closes after each answer, so every iteration needs a connection of its own.
        // Its setup is timed, as it is for the clients that are made anew each time.
        RawConnection connection(peer.server->port());
        connection.sendAll(peer.request);
        if (!checkSize(state, connection.receiveUntilClose(), peer.server->answerSize()))
            return;
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(peer.bodySize));
}

// The body is copied into the registered lambda because it runs long after this call has returned.
// Real time is measured, since a client spends part of each GET waiting for the server, and its
// own CPU time would leave that out.
void add(const std::string& name, double minTime, std::function<void(benchmark::State&)> body) {
    benchmark::RegisterBenchmark(name.c_str(), [body](benchmark::State& s) { body(s); })
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond)
        ->MinTime(minTime);
}

// The lambdas outlive this function: options are captured by value, and the captured peers refer
// to members of *servers, not to locals here.
void registerAll() {
    const ClientOptions defaults;
    ClientOptions noProbeWait;
    noProbeWait.probeWait = std::chrono::milliseconds(0);
    const Peer& page = servers->page;

    add("kept/ours", 0.2, [=, &page](auto& s) { ours(s, page, defaults, false); });
    add("kept/ours_probe0", 0.2, [=, &page](auto& s) { ours(s, page, noProbeWait, false); });
    add("kept/curl", 0.2, [&page](auto& s) { curl(s, page, false); });
    add("kept/floor", 0.2, [&page](auto& s) { floorKept(s, page); });

    add("fresh/ours", 0.2, [=, &page](auto& s) { ours(s, page, defaults, true); });
    add("fresh/curl", 0.2, [&page](auto& s) { curl(s, page, true); });

    // Builds names such as "body/chunked/ours". reportRatios looks the results up by the same
    // names, so the two places have to change together.
    for (auto [name, peer] : {std::pair{"content_length", &servers->contentLength},
                              std::pair{"chunked", &servers->chunked}}) {
        const std::string base = std::string("body/") + name;
        add(base + "/ours", 0.5, [=](auto& s) { ours(s, *peer, defaults, false); });
        add(base + "/curl", 0.5, [=](auto& s) { curl(s, *peer, false); });
        add(base + "/floor", 0.5, [=](auto& s) { floorKept(s, *peer); });
    }
    // No connection survives an answer from this peer, so both clients are run with freshEachTime
    // set, next to the floor that reconnects each time.
    const Peer* close = &servers->untilClose;
    add("body/until_close/ours", 0.5, [=](auto& s) { ours(s, *close, defaults, true); });
    add("body/until_close/curl", 0.5, [=](auto& s) { curl(s, *close, true); });
    add("body/until_close/floor", 0.5, [=](auto& s) { floorUntilClose(s, *close); });
}

// A kept-connection GET takes tens of microseconds, short enough for a busy
// machine to shift one benchmark's repetitions against another's. Its ratios
// therefore come from single requests taken in turn: every round times one
// request of each client, starting with a different one each round.
void pairedKeptRequests(const Peer& page) {
    constexpr int kRounds = 1500;
    const std::string url = page.server->url();
    ClientOptions noProbeWait;
    noProbeWait.probeWait = std::chrono::milliseconds(0);
    HttpClient ours;
    HttpClient oursNoProbeWait(noProbeWait);
    CurlClient curlClient;
    RawConnection raw(page.server->port());
    // Throws instead of skipping, as there is no benchmark state here; main catches it and ends
    // with status 1.
    auto checked = [&page](std::size_t size) {
        if (size != page.bodySize)
            throw std::runtime_error("kept GET: body of " + std::to_string(size) + " bytes");
    };
    // The position in this array is the client's index into seconds, which the medians below read
    // by number. A new entry goes at the end, or those indexes have to move too.
    const std::function<void()> requests[] = {
        [&] { checked(ours.get(url).size()); },
        [&] { checked(oursNoProbeWait.get(url).size()); },
        [&] { checked(curlClient.get(url).size()); },
        [&] {
            raw.sendAll(page.request);
            raw.receiveExactly(page.server->answerSize());
        },
    };
    constexpr std::size_t kClients = std::size(requests);
    for (const auto& request : requests)
        request();  // every connection is set up before the timing
    std::vector<double> seconds[kClients];
    for (int round = 0; round < kRounds; ++round) {
        for (std::size_t i = 0; i < kClients; ++i) {
            // Round 0 runs the clients in the order 0, 1, 2, 3 and round 1 in the order 1, 2, 3,
            // 0. Over 1500 rounds each client takes each place 375 times, so none gains from
            // always following the same neighbour.
            const std::size_t k = (i + static_cast<std::size_t>(round)) % kClients;
            const auto start = std::chrono::steady_clock::now();
            requests[k]();
            seconds[k].push_back(zorivel::bench::secondsSince(start));
        }
    }
    // A median keeps a few requests delayed by the machine from moving the figure, which a mean
    // over the rounds would not.
    const double oursS = zorivel::bench::median(seconds[0]);
    const double noWaitS = zorivel::bench::median(seconds[1]);
    const double curlS = zorivel::bench::median(seconds[2]);
    const double floorS = zorivel::bench::median(seconds[3]);
    std::printf("\nKept connection, %d requests of each client taken in turn:\n", kRounds);
    reportFigure("kept/ours per GET (paired median)", oursS * 1e6, "us");
    reportFigure("kept/ours_probe0 per GET (paired median)", noWaitS * 1e6, "us");
    reportFigure("kept/curl per GET (paired median)", curlS * 1e6, "us");
    reportFigure("kept/floor per GET (paired median)", floorS * 1e6, "us");
    // These divide times, so a value under 1 means ours was faster: 45 us against 50 us gives 0.9.
    reportRatio("kept 20 KiB GET: ours / libcurl", oursS / curlS, Better::lower, 0.9);
    reportRatio("kept 20 KiB GET: ours / floor", oursS / floorS, Better::lower, 1.3);
    reportRatio("kept 20 KiB GET, probeWait=0: ours / libcurl", noWaitS / curlS, Better::lower,
                0.9);
    reportRatio("kept 20 KiB GET, probeWait=0: ours / floor", noWaitS / floorS, Better::lower, 1.3);
}

void reportRatios(const zorivel::bench::MedianReporter& r) {
    auto t = [&r](const std::string& name) { return r.seconds(name); };
    // Time ratios: ours over the peer's.
    auto timeRatio = [&](const std::string& what, const std::string& mine, const std::string& peer,
                         double goal) {
        // A ratio needs both sides, so its line is left out when either benchmark did not run.
        if (r.ran({mine, peer}))
            reportRatio(what, t(mine) / t(peer), Better::lower, goal);
    };
    std::printf("\n");
    for (const char* name : {"kept/ours", "kept/ours_probe0", "kept/curl", "kept/floor"}) {
        if (r.ran({name}))
            reportFigure(std::string(name) + " per GET (benchmark median)", t(name) * 1e6, "us");
    }
    timeRatio("new connection 20 KiB GET: ours / libcurl", "fresh/ours", "fresh/curl", 0.9);
    for (const char* kind : {"content_length", "chunked", "until_close"}) {
        const std::string base = std::string("body/") + kind;
        const std::string mine = base + "/ours";
        // One missing result of the three leaves out all the lines for this kind of body.
        if (!r.ran({mine, base + "/curl", base + "/floor"}))
            continue;
        // Throughput is bytes over time, so its ratio is the inverse of the times'.
        reportRatio("64 MiB " + std::string(kind) + ": throughput ours / libcurl",
                    t(base + "/curl") / t(mine), Better::higher, 1.1);
        // The floor's time over ours, so 1 would mean our client keeps pace with the bare socket.
        // It is printed as a figure, without a goal.
        reportFigure("64 MiB " + std::string(kind) + ": throughput ours / floor",
                     t(base + "/floor") / t(mine), "");
        // Body bytes over seconds per GET, scaled to MiB: 64 MiB in 0.032 s gives 2000 MiB/s.
        reportFigure("64 MiB " + std::string(kind) + ": ours",
                     static_cast<double>(kBigBody) / t(mine) / (1 << 20), "MiB/s");
    }
}

}  // namespace

int main(int argc, char** argv) {
    zorivel::bench::initCurl();
    const std::string page = zorivel::bench::sayingPage(kPageBytes, 300);
    const std::string big = zorivel::bench::bodyBytes(kBigBody);
    using After = LoopbackServer::AfterAnswer;
    Servers s{
        makePeer(zorivel::bench::contentLengthAnswer(page), page.size(), After::keepOpen),
        makePeer(zorivel::bench::contentLengthAnswer(big), big.size(), After::keepOpen),
        makePeer(zorivel::bench::chunkedAnswer(big, kChunkBytes), big.size(), After::keepOpen),
        makePeer(zorivel::bench::untilCloseAnswer(big), big.size(), After::close),
    };
    // Has to come before registerAll, which reads the pointer at once.
    servers = &s;
    registerAll();
    zorivel::bench::MedianReporter reporter;
    zorivel::bench::runInterleaved(argc, argv, reporter);
    try {
        reportRatios(reporter);
        // Runs after the interleaved benchmarks, so its single requests are not timed among
        // theirs. It uses the page server, which s still keeps alive.
        pairedKeptRequests(s.page);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "client bench: %s\n", e.what());
        return 1;
    }
    return 0;
}

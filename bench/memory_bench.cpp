// Peak memory of one 64 MiB GET per body kind, above the idle size of the
// same process. Each fetch runs in a child process of its own, so the
// figure is that process's high-water mark (VmHWM), untouched by the
// server's answers, which live in this parent. (The ru_maxrss that wait4
// gives would not do: Linux carries the parent's peak into a spawned child.)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/answers.h"
#include "bench/curl_client.h"
#include "bench/goal.h"
#include "bench/loopback_server.h"
#include "retrieval/http/http_client.h"
#include "tests/support/child_process.h"

namespace {

using zorivel::bench::LoopbackServer;

constexpr std::size_t kBody = 64 * 1024 * 1024;
constexpr int kRuns = 3;

// This process's resident high-water mark in KiB.
long highWaterKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    throw std::runtime_error("no VmHWM in /proc/self/status");
}

// The child: set up the client, then fetch once unless only the idle size
// is wanted, and print the peak. Exit status 0 when the body had the
// expected size.
int child(const std::string& client, const std::string& url, bool fetch) {
    std::size_t got = 0;
    if (client == "ours") {
        zorivel::http::HttpClient http;
        if (fetch)
            got = http.get(url).size();
    } else {
        zorivel::bench::initCurl();
        zorivel::bench::CurlClient curl;
        if (fetch)
            got = curl.get(url).size();
    }
    std::printf("%ld\n", highWaterKiB());
    return !fetch || got == kBody ? 0 : 2;
}

// Peak resident size of a child in KiB, as the child itself saw it.
long peakKiB(const std::string& client, const std::string& url, bool fetch) {
    zorivel::testing::ChildProcess child(
        {"/proc/self/exe", "--child", client, fetch ? "fetch" : "idle", url},
        {.discardErrors = true});
    const std::string printed = child.readLine(std::chrono::seconds(60)).value_or("");
    if (child.waitForExit(std::chrono::seconds(60)) != 0 || printed.empty())
        throw std::runtime_error("child " + client + " failed on " + url);
    return std::stol(printed);
}

long medianPeak(const std::string& client, const std::string& url, bool fetch) {
    std::vector<long> peaks;
    for (int i = 0; i < kRuns; ++i)
        peaks.push_back(peakKiB(client, url, fetch));
    std::sort(peaks.begin(), peaks.end());
    return peaks[peaks.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--child") == 0)
        return child(argv[2], argv[4], std::strcmp(argv[3], "fetch") == 0);
    try {
        const std::string body = zorivel::bench::bodyBytes(kBody);
        using After = LoopbackServer::AfterAnswer;
        LoopbackServer contentLength(zorivel::bench::contentLengthAnswer(body), After::keepOpen);
        LoopbackServer chunked(zorivel::bench::chunkedAnswer(body, 16 * 1024), After::keepOpen);
        LoopbackServer untilClose(zorivel::bench::untilCloseAnswer(body), After::close);
        const std::pair<const char*, const LoopbackServer*> kinds[] = {
            {"content_length", &contentLength},
            {"chunked", &chunked},
            {"until_close", &untilClose}};

        for (const char* client : {"ours", "curl"}) {
            const long idle = medianPeak(client, contentLength.url(), false);
            zorivel::bench::reportFigure(std::string(client) + " idle peak",
                                         static_cast<double>(idle) / 1024, "MiB");
            for (const auto& [kind, server] : kinds) {
                const long peak = medianPeak(client, server->url(), true);
                const double ratio =
                    static_cast<double>(peak - idle) * 1024 / static_cast<double>(kBody);
                const std::string what =
                    std::string("64 MiB ") + kind + ": peak above idle / body, " + client;
                if (std::string(client) == "ours")
                    zorivel::bench::reportRatio(what, ratio, zorivel::bench::Better::lower, 1.5);
                else
                    zorivel::bench::reportFigure(what, ratio, "");
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "memory bench: %s\n", e.what());
        return 1;
    }
    return 0;
}

// https:// against nginx-light with a test certificate (ECDSA P-256, TLS
// 1.3), our client side by side with libcurl on OpenSSL, the same library:
// a new connection each time, a new connection resuming the session, a kept
// connection, 64 MiB in throughput and peak memory, and a whole terminal
// press against `curl -s`. Every figure comes from requests taken in turn,
// one of each client per round, so both share the machine's noise.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/answers.h"
#include "bench/curl_client.h"
#include "bench/goal.h"
#include "bench/statistics.h"
#include "retrieval/http/http_client.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback_client.h"
#include "tests/support/nginx_process.h"

namespace {

using namespace zorivel::bench;
using zorivel::http::ClientOptions;
using zorivel::http::HttpClient;
using zorivel::testing::ChildProcess;
namespace fs = std::filesystem;

// The size asked of sayingPage; the body checks compare with the size of the page it returned.
constexpr std::size_t kPageBytes = 20 * 1024;
constexpr std::size_t kBigBody = 64 * 1024 * 1024;

// Filled in by main once nginx has its ports. page and big lie on the first server, closed on the
// second; ca is the path of the CA file, not its contents.
struct Front {
    std::string page;    // the 20 KiB page, connection kept
    std::string closed;  // the same page, nginx closing after each answer
    std::string big;     // 64 MiB, connection kept
    std::string ca;
};

// Throws on a body of the wrong size, which ends the whole bench through main's catch, so a
// cut-off answer can't pass for a fast one.
void check(std::size_t got, std::size_t want, const char* what) {
    if (got != want)
        throw std::runtime_error(std::string(what) + ": body of " + std::to_string(got) +
                                 " bytes, expected " + std::to_string(want));
}

// Times each request in turn, starting with another one each round;
// returns the median seconds of each.
std::vector<double> paired(int rounds, const std::vector<std::function<void()>>& requests) {
    // One row per request, in the order the caller listed them; the medians come back in that same
    // order.
    std::vector<std::vector<double>> seconds(requests.size());
    for (const auto& request : requests)
        request();  // connections and caches set up before the timing
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < requests.size(); ++i) {
            // Rotates the order: with three requests, round 0 runs 0, 1, 2 and round 1 runs 1, 2,
            // 0. The time must be filed under k, not i, or the clients' figures would mix.
            const std::size_t k = (i + static_cast<std::size_t>(round)) % requests.size();
            const auto start = std::chrono::steady_clock::now();
            requests[k]();
            seconds[k].push_back(secondsSince(start));
        }
    }
    std::vector<double> medians;
    for (auto& s : seconds)
        medians.push_back(median(s));
    return medians;
}

void newConnections(const Front& front, std::size_t pageSize) {
    // Fresh: a client (and a libcurl handle) of its own for every GET, so
    // every GET makes a full handshake.
    const auto fresh = paired(
        300,
        {
            [&] { check(HttpClient().get(front.page).size(), pageSize, "fresh ours"); },
            [&] { check(CurlClient(front.ca).get(front.page).size(), pageSize, "fresh curl"); },
        });
    reportFigure("https new connection: ours per GET", fresh[0] * 1e6, "us");
    reportFigure("https new connection: libcurl per GET", fresh[1] * 1e6, "us");
    // A ratio of times, so below 1 means ours took less.
    reportRatio("https new connection 20 KiB GET: ours / libcurl (fresh handle)",
                fresh[0] / fresh[1], Better::lower, 0.9);

    // Resumed: one client, nginx closing after each answer, so every GET
    // connects anew and resumes the session its tickets gave.
    HttpClient ours;
    // Both clients outlive the single GET, unlike the fresh ones above, since a session can only
    // be resumed by a client that still holds it. The untimed first call in paired makes each
    // client's first connection, so that full handshake stays out of the figures.
    CurlClient curl(front.ca);
    const auto resumed =
        paired(300, {
                        [&] { check(ours.get(front.closed).size(), pageSize, "resumed ours"); },
                        [&] { check(curl.get(front.closed).size(), pageSize, "resumed curl"); },
                    });
    reportFigure("https resumed connection: ours per GET", resumed[0] * 1e6, "us");
    reportFigure("https resumed connection: libcurl per GET", resumed[1] * 1e6, "us");
    reportRatio("https resumed connection 20 KiB GET: ours / libcurl (resumed)",
                resumed[0] / resumed[1], Better::lower, 0.9);
}

void keptConnection(const Front& front, std::size_t pageSize) {
    // The second client of ours differs from the first only in probeWait, so the gap between
    // kept[0] and kept[1] is what the default wait costs per GET.
    ClientOptions noProbeWait;
    noProbeWait.probeWait = std::chrono::milliseconds(0);
    HttpClient ours;
    HttpClient oursNoWait(noProbeWait);
    CurlClient curl(front.ca);
    const auto kept =
        paired(1000, {
                         [&] { check(ours.get(front.page).size(), pageSize, "kept ours"); },
                         [&] { check(oursNoWait.get(front.page).size(), pageSize, "kept ours"); },
                         [&] { check(curl.get(front.page).size(), pageSize, "kept curl"); },
                     });
    reportFigure("https kept connection: ours per GET", kept[0] * 1e6, "us");
    reportFigure("https kept connection, probeWait=0: ours per GET", kept[1] * 1e6, "us");
    reportFigure("https kept connection: libcurl per GET", kept[2] * 1e6, "us");
    reportRatio("https kept 20 KiB GET: ours / libcurl", kept[0] / kept[2], Better::lower, 0.9);
    reportRatio("https kept 20 KiB GET, probeWait=0: ours / libcurl", kept[1] / kept[2],
                Better::lower, 0.9);
}

void throughput(const Front& front) {
    HttpClient ours;
    CurlClient curl(front.ca);
    // An odd number of rounds makes the median a run that took place, not the mean of two. With
    // the untimed call each client fetches the body 12 times.
    const auto big =
        paired(11, {
                       [&] { check(ours.get(front.big).size(), kBigBody, "64 MiB ours"); },
                       [&] { check(curl.get(front.big).size(), kBigBody, "64 MiB curl"); },
                   });
    // Bytes over seconds over 2^20: 64 MiB in 0.5 s gives 128 MiB/s.
    reportFigure("https 64 MiB: ours", static_cast<double>(kBigBody) / big[0] / (1 << 20), "MiB/s");
    reportFigure("https 64 MiB: libcurl", static_cast<double>(kBigBody) / big[1] / (1 << 20),
                 "MiB/s");
    // The times are swapped on purpose, because throughput is the inverse of time: ours at 0.5 s
    // against libcurl at 0.4 s gives 0.8, and higher is better.
    reportRatio("https 64 MiB: throughput ours / libcurl", big[1] / big[0], Better::higher, 1.0);
}

// The child of the memory figure: set up, fetch once unless only the idle
// size is wanted, print the resident high-water mark in KiB.
int memoryChild(const std::string& client, const std::string& url, const std::string& ca,
                bool fetch) {
    std::size_t got = 0;
    if (client == "ours") {
        HttpClient http;
        if (fetch)
            got = http.get(url).size();
    } else {
        // This process was started afresh, so the parent's initCurl doesn't count here. It is
        // called in this branch alone, which keeps libcurl's set-up out of the memory measured for
        // our client.
        initCurl();
        CurlClient curl(ca);
        if (fetch)
            got = curl.get(url).size();
    }
    // Read after the client is gone, which does no harm: the high-water mark doesn't fall when
    // memory is freed.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // The line reads like "VmHWM:    12345 kB"; stol skips the blanks after the six characters
        // of the label and stops at the unit.
        if (line.rfind("VmHWM:", 0) == 0)
            std::printf("%ld\n", std::stol(line.substr(6)));
    }
    // An idle child succeeds without a body; a fetching one must have got all of it, or peakKiB
    // rejects its figure.
    return !fetch || got == kBigBody ? 0 : 2;
}

// Each sample needs a process of its own, because the high-water mark covers a process's whole
// life and an earlier fetch would hide a later one.
long peakKiB(const std::string& client, const Front& front, bool fetch) {
    std::vector<long> peaks;
    for (int i = 0; i < 3; ++i) {
        // Runs this same program again. The order of the arguments is a contract with main, which
        // wants exactly six, counting the program's own name, and reads the client, the mode, the
        // URL and the CA from places 2 to 5.
        ChildProcess child(
            {"/proc/self/exe", "--child", client, fetch ? "fetch" : "idle", front.big, front.ca},
            {.discardErrors = true});
        // A child that prints no line in time ends up as an empty string, and so as the same
        // failure as a bad exit.
        const std::string printed = child.readLine(std::chrono::seconds(60)).value_or("");
        if (child.waitForExit(std::chrono::seconds(60)) != 0 || printed.empty())
            throw std::runtime_error("memory child " + client + " failed");
        peaks.push_back(std::stol(printed));
    }
    std::sort(peaks.begin(), peaks.end());
    // The middle of three samples; the index has to change with the number of runs.
    return peaks[1];
}

void memory(const Front& front) {
    for (const char* client : {"ours", "curl"}) {
        // The idle process has loaded TLS too: the client is made, the
        // trust store read, only the fetch is left out.
        const long idle = peakKiB(client, front, false);
        const long peak = peakKiB(client, front, true);
        // The peaks are in KiB, the body in bytes. A peak 65536 KiB above idle gives 1.0: as much
        // extra memory as the body itself.
        const double ratio =
            static_cast<double>(peak - idle) * 1024 / static_cast<double>(kBigBody);
        const std::string what = std::string("https 64 MiB: peak above idle / body, ") + client;
        // Only our client is held to a limit; libcurl's figure is printed for comparison.
        if (std::string(client) == "ours")
            reportRatio(what, ratio, Better::lower, 1.1);
        else
            reportFigure(what, ratio, "");
    }
}

// Tries fixed directories in this order and takes the first executable file, so PATH has no say in
// which curl is measured.
std::string findProgram(const std::string& name) {
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
        const std::string path = std::string(dir) + "/" + name;
        if (access(path.c_str(), X_OK) == 0)
            return path;
    }
    throw std::runtime_error(name + " not found");
}

// The clock starts before the child is made, so starting the process counts as well as the fetch.
// The output is checked only after the time is taken.
double timeRun(const std::vector<std::string>& argv, const ChildProcess::Options& options) {
    const auto start = std::chrono::steady_clock::now();
    ChildProcess child(argv, options);
    const bool ok = child.waitForExit(std::chrono::seconds(60)) == 0;
    const double seconds = secondsSince(start);
    if (!ok || child.out().empty())
        throw std::runtime_error(argv[0] + " failed or printed nothing over https");
    return seconds;
}

void terminalPress(const Front& front) {
    // Both programs run with the same environment; curl is also given the CA by option.
    ChildProcess::Options trusting{.environment = {"SSL_CERT_FILE=" + front.ca},
                                   .discardErrors = true};
    const std::vector<std::string> ours{ZORIVEL_BINARY, "--print", "--url", front.page};
    const std::vector<std::string> curl{findProgram("curl"), "-s", "--cacert", front.ca,
                                        front.page};
    std::vector<double> times[2];
    // One untimed run of each, so that loading the programs from disk for the first time isn't
    // measured.
    timeRun(ours, trusting);
    timeRun(curl, trusting);
    for (int i = 0; i < 40; ++i) {
        const bool oursFirst = i % 2 == 0;
        // Index 0 is ours, 1 is curl. Even rounds start with ours and odd ones with curl, so over
        // 40 rounds each goes first 20 times.
        for (int k : {oursFirst ? 0 : 1, oursFirst ? 1 : 0})
            times[k].push_back(timeRun(k == 0 ? ours : curl, trusting));
    }
    reportFigure("https terminal press: zorivel --print, median", median(times[0]) * 1e3, "ms");
    reportFigure("https terminal press: curl -s, median", median(times[1]) * 1e3, "ms");
    reportRatio("https terminal press, whole process: zorivel --print / curl -s",
                median(times[0]) / median(times[1]), Better::lower, 0.8);
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before any set-up: a child of peakKiB uses the parent's nginx and may not start a
    // server or make files of its own.
    if (argc == 6 && std::strcmp(argv[1], "--child") == 0)
        return memoryChild(argv[2], argv[4], argv[5], std::strcmp(argv[3], "fetch") == 0);
    try {
        const fs::path& pki = zorivel::testing::testPki();
        if (pki.empty())
            throw std::runtime_error("the test certificates could not be made");
        // The process id keeps two benches running at once out of each other's files; clearing the
        // directory first removes what an earlier run with the same id left.
        const fs::path dir =
            fs::temp_directory_path() / ("zorivel-tls-bench-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "www/saying");
        const std::string page = sayingPage(kPageBytes, 300);
        zorivel::testing::writeFile(dir / "www/saying/index.html", page);
        zorivel::testing::writeFile(dir / "www/big", bodyBytes(kBigBody));
        // Builds one server block, with extra for the lines in which the two differ.
        // keepalive_requests has to exceed the 1001 GETs each client sends in keptConnection, or
        // nginx would close a connection meant to be kept.
        auto server = [&](int port, const std::string& extra) {
            return "  server {\n    listen 127.0.0.1:" + std::to_string(port) + " ssl;\n" +
                   "    ssl_certificate " + (pki / "ecdsa.chain.pem").string() + ";\n" +
                   "    ssl_certificate_key " + (pki / "ecdsa.key").string() + ";\n" +
                   "    ssl_protocols TLSv1.2 TLSv1.3;\n    keepalive_requests 100000;\n" + extra +
                   "    root " + (dir / "www").string() + ";\n  }\n";
        };
        Front front;
        {
            // The inner scope stops nginx before the directory it serves from is removed.
            zorivel::testing::NginxProcess nginx(
                dir / "nginx", 2, [&](const std::vector<int>& ports) {
                    // A keep-alive time-out of 0 makes nginx close after each answer. The order of
                    // the two blocks must match port(0) and port(1) below.
                    return server(ports[0], "") + server(ports[1], "    keepalive_timeout 0;\n");
                });
            if (!nginx.ready())
                throw std::runtime_error("nginx did not start: " + nginx.errors());
            const int kept = nginx.port(0);
            const int closing = nginx.port(1);
            // The trailing slash makes nginx serve index.html directly; without it the answer
            // would be a redirect.
            front.page = "https://localhost:" + std::to_string(kept) + "/saying/";
            front.closed = "https://localhost:" + std::to_string(closing) + "/saying/";
            front.big = "https://localhost:" + std::to_string(kept) + "/big";
            // Our clients are given no CA of their own, so the path goes into SSL_CERT_FILE, which
            // must be set before the first of them is made.
            front.ca = (pki / "ca.pem").string();
            ::setenv("SSL_CERT_FILE", front.ca.c_str(), 1);
            initCurl();

            newConnections(front, page.size());
            keptConnection(front, page.size());
            throughput(front);
            memory(front);
            terminalPress(front);
        }
        fs::remove_all(dir);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tls bench: %s\n", e.what());
        return 1;
    }
    return 0;
}

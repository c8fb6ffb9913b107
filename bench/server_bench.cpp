// The sayings server against nginx serving the same page as a static file,
// under wrk and h2load: requests per second and 99th-percentile latency at
// 1 to 1024 kept connections, at 1 to 8 server threads (nginx with as many
// workers), with a new connection for every request, over TLS once the
// server takes a certificate, at 16 with the session cookie sent back as a
// window sends it; a run of terminal-mode presses against each; a new
// client's latency while 10,000 idle and 1,000 slowloris connections are
// open; and a million sayings' memory. Both servers run on the same cores,
// the load on others; the two alternate, so they share the machine's noise.
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/goal.h"
#include "bench/server_load.h"
#include "bench/server_peers.h"
#include "bench/statistics.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback_client.h"

namespace {

using namespace zorivel::bench;
using zorivel::testing::ChildProcess;
using zorivel::testing::connectLoopback;
using zorivel::testing::processStatusKib;
using zorivel::testing::readSayingAnswer;
using Clock = std::chrono::steady_clock;

constexpr auto kPatience = std::chrono::seconds(60);
constexpr int kPressRuns = 5;
constexpr std::size_t kIdle = 10'000;
constexpr std::size_t kSlow = 1'000;
constexpr std::size_t kProbes = 1'000;
constexpr double kP99Goal = 1.2;

// A wrk script (-s) for clients that keep the session cookie as the window
// does: each answer's Set-Cookie goes back with the thread's next request.
constexpr const char* kCookieScript = R"(local cookie = nil
request = function()
  if cookie then
    return wrk.format(nil, nil, { ["Cookie"] = cookie })
  end
  return wrk.format()
end
response = function(status, headers, body)
  local set = headers["Set-Cookie"]
  if set then
    cookie = set:match("^[^;]+")
  end
end
)";

std::string connectionsName(int clients) {
    return std::to_string(clients) + " kept connection" + (clients == 1 ? "" : "s");
}

void compareBoth(const Cores& cores, const Server& ours, const Server& nginx,
                 const LoadOptions& options, const std::string& at, double rateGoal) {
    for (const LoadTool tool : {LoadTool::wrk, LoadTool::h2load}) {
        reportComparison(tool, compareUnderLoad(tool, cores, ours, nginx, options), at, rateGoal,
                         kP99Goal);
    }
}

// Four server threads, nginx with four workers, more and more clients.
void keptConnections(const Cores& cores, const Server& ours, const Server& nginx) {
    for (const int clients : {1, 16, 256, 512, 1024}) {
        compareBoth(cores, ours, nginx, {.connections = clients},
                    " at " + connectionsName(clients) + ", 4 threads", 1.2);
    }
}

// One to eight server threads, nginx with as many workers, under a load
// that once stalled a lone thread.
void threadCounts(const std::string& page) {
    constexpr int kClients = 512;
    for (const unsigned threads : {1u, 2u, 4u, 8u}) {
        const Cores cores = pickCores(threads);
        if (cores.serverCount < threads) {
            std::printf("not measured at %u threads: this process may use only %u cores\n",
                        threads, std::thread::hardware_concurrency());
            continue;
        }
        const Sayings ours(cores, {.threads = threads});
        const Nginx nginx(cores, page, {.workers = threads});
        compareBoth(cores, ours, nginx, {.connections = kClients},
                    " at " + connectionsName(kClients) + ", " + std::to_string(threads) +
                        " thread" + (threads == 1 ? "" : "s") + " / workers",
                    1.0);
    }
}

// Every request on a new connection: the rate, and the CPU each costs the
// server, with nginx's workers counted for nginx.
void newConnections(const Cores& cores, const Server& ours, const Server& nginx,
                    const std::string& what) {
    const Comparison c = compareUnderLoad(LoadTool::wrk, cores, ours, nginx,
                                          {.connections = 16, .newConnectionEach = true});
    reportComparison(LoadTool::wrk, c, " with a new " + what + "connection per request", 1.0,
                     kP99Goal);
    reportRatio("CPU per request zorivel-sayings / nginx (wrk) with a new " + what +
                    "connection per request",
                c.ours.cpuMicrosecondsPerRequest / c.nginx.cpuMicrosecondsPerRequest, Better::lower,
                1.0);
}

// The same page over TLS, both servers with one certificate made now.
void overTls(const Cores& cores, const std::string& page) {
    if (!sayingsServesTls()) {
        std::printf(
            "not measured: the server has no --tls-cert (16 kept TLS connections, "
            "goal >= 1.0 x nginx; new TLS connections/s, goal >= 0.8 x nginx)\n");
        return;
    }
    const auto dir = std::filesystem::temp_directory_path() /
                     ("zorivel-bench-tls-" + std::to_string(::getpid()));
    {
        const TestCertificate certificate(dir);
        const Sayings ours(cores, {.certificate = &certificate});
        const Nginx nginx(cores, page, {.certificate = &certificate});
        compareBoth(cores, ours, nginx, {.connections = 16}, " at 16 kept TLS connections", 1.0);
        const Comparison c = compareUnderLoad(LoadTool::wrk, cores, ours, nginx,
                                              {.connections = 16, .newConnectionEach = true});
        reportComparison(LoadTool::wrk, c, " with a new TLS connection per request", 0.8, kP99Goal);
    }
    std::filesystem::remove_all(dir);
}

// The load of windows rather than of wrk: every client sends back the
// cookie of its last answer, so the server goes on with each one's deck
// (check the signature, find the next card, sign the next place). nginx gets
// the same script, so both pay wrk the same; it sets no cookie.
void cookiesSentBack(const Cores& cores, const Server& ours, const Server& nginx) {
    const auto script = std::filesystem::temp_directory_path() /
                        ("zorivel-bench-cookie-" + std::to_string(::getpid()) + ".lua");
    std::ofstream(script) << kCookieScript;
    reportComparison(
        LoadTool::wrk,
        compareUnderLoad(LoadTool::wrk, cores, ours, nginx, {.connections = 16, .script = script}),
        " at 16 kept connections, the session cookie sent back", 1.0, kP99Goal);
    std::filesystem::remove(script);
}

double timePresses(const std::string& url) {
    const auto start = Clock::now();
    ChildProcess presses({ZORIVEL_BINARY, "--print", "--count", "100", "--url", url},
                         {.discardErrors = true});
    if (presses.waitForExit(kPatience) != 0) {
        throw std::runtime_error("zorivel --print --count 100 failed against " + url);
    }
    return secondsSince(start);
}

void presses(const Server& ours, const Server& nginx) {
    std::vector<double> oursTimes, nginxTimes;
    timePresses(ours.url());
    timePresses(nginx.url());
    for (int i = 0; i < kPressRuns; ++i) {
        nginxTimes.push_back(timePresses(nginx.url()));
        oursTimes.push_back(timePresses(ours.url()));
    }
    reportFigure("zorivel --print --count 100 against zorivel-sayings, median",
                 median(oursTimes) * 1e3, "ms");
    reportFigure("zorivel --print --count 100 against nginx, median", median(nginxTimes) * 1e3,
                 "ms");
    reportRatio("zorivel --print --count 100: zorivel-sayings / nginx",
                median(oursTimes) / median(nginxTimes), Better::lower, 1.1);
}

std::string source(int group, std::size_t index) {
    return "127.0." + std::to_string(group) + "." + std::to_string(1 + index / 1000);
}

void crowd(const Cores& cores) {
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < kIdle + kSlow + 200) {
        throw std::runtime_error("the open-file limit is too low for the crowd");
    }
    const Sayings server(cores, {.extra = {"--head-timeout", "600", "--idle-timeout", "600"}});
    const std::string get = "GET /saying/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::vector<int> fds;
    // Warm: the first connections grow the server's tables.
    for (int i = 0; i < 100; ++i) {
        const int fd = connectLoopback(server.port(), "127.0.3.1");
        ::send(fd, get.data(), get.size(), MSG_NOSIGNAL);
        readSayingAnswer(fd);
        ::close(fd);
    }
    for (std::size_t i = 0; i < kIdle; ++i) {
        const int fd = connectLoopback(server.port(), source(1, i).c_str());
        if (fd < 0 || ::send(fd, get.data(), get.size(), MSG_NOSIGNAL) <= 0 ||
            !readSayingAnswer(fd)) {
            throw std::runtime_error("idle connection " + std::to_string(i) + " failed");
        }
        fds.push_back(fd);
    }
    const std::string slowStart = "GET /saying/ HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    std::vector<int> slow;
    for (std::size_t i = 0; i < kSlow; ++i) {
        const int fd = connectLoopback(server.port(), source(2, i).c_str());
        ::send(fd, slowStart.data(), slowStart.size(), MSG_NOSIGNAL);
        slow.push_back(fd);
    }
    std::vector<double> latencies;
    for (std::size_t i = 0; i < kProbes; ++i) {
        if (i % 50 == 0) {
            for (const int fd : slow) {
                ::send(fd, "s", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            }
        }
        const auto start = Clock::now();
        const int fd = connectLoopback(server.port(), "127.0.3.1");
        if (fd < 0 || ::send(fd, get.data(), get.size(), MSG_NOSIGNAL) <= 0 ||
            !readSayingAnswer(fd)) {
            throw std::runtime_error("a new client was not answered");
        }
        latencies.push_back(secondsSince(start));
        ::close(fd);
    }
    const std::size_t withCrowd = processStatusKib(server.pid(), "VmRSS");
    for (const int fd : fds) {
        ::close(fd);
    }
    for (const int fd : slow) {
        ::close(fd);
    }
    reportFigure("new client with 10,000 idle + 1,000 slowloris open: median",
                 median(latencies) * 1e3, "ms");
    reportGoal("new client with 10,000 idle + 1,000 slowloris open: p99",
               percentile(latencies, 0.99) * 1e3, "ms", Better::lower, 50);
    reportFigure("server resident with 10,000 idle + 1,000 slowloris",
                 static_cast<double>(withCrowd) / 1024.0, "MiB");
}

// A server with a million sayings in four files (the limit is 16 MiB a file)
// against one with a single saying: resident and peak growth per byte of text.
void collectionMemory(const Cores& cores) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("zorivel-bench-million-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::vector<std::string> args;
    double textBytes = 0;
    for (int f = 0; f < 4; ++f) {
        const auto file = dir / ("part-" + std::to_string(f) + ".tsv");
        std::ofstream out(file, std::ios::binary);
        for (int i = 0; i < 250'000; ++i) {
            out << "Изречение " << f * 250'000 + i << "\tАвтор " << i % 977 << '\n';
        }
        out.close();
        textBytes += static_cast<double>(std::filesystem::file_size(file));
        args.insert(args.end(), {"--sayings", file.string()});
    }
    const auto one = dir / "one.tsv";
    std::ofstream(one) << "Одно\tАвтор\n";
    std::size_t baseRss = 0;
    std::size_t baseHwm = 0;
    {
        const Sayings small(cores, {.extra = {"--sayings", one.string()}});
        baseRss = processStatusKib(small.pid(), "VmRSS");
        baseHwm = processStatusKib(small.pid(), "VmHWM");
    }
    const Sayings large(cores, {.extra = args});
    const double rss = static_cast<double>(processStatusKib(large.pid(), "VmRSS") - baseRss) * 1024;
    const double hwm = static_cast<double>(processStatusKib(large.pid(), "VmHWM") - baseHwm) * 1024;
    std::filesystem::remove_all(dir);
    reportFigure("a million sayings: text", textBytes / (1 << 20), "MiB");
    reportGoal("a million sayings: resident growth / text", rss / textBytes, "", Better::lower,
               2.0);
    reportFigure("a million sayings: peak growth while loading / text", hwm / textBytes, "");
}

}  // namespace

int main() {
    try {
        const Cores cores = pickCores(4);
        std::printf(
            "servers on cores %s, load on cores %s; the machine is shared, so every "
            "figure is a ratio of runs side by side\n",
            cores.servers.c_str(), cores.load.c_str());
        std::string page;
        {
            const Sayings ours(cores);
            page = fetchPage(ours.port());
            const Nginx nginx(cores, page);
            keptConnections(cores, ours, nginx);
            cookiesSentBack(cores, ours, nginx);
            newConnections(cores, ours, nginx, "");
            presses(ours, nginx);
        }
        threadCounts(page);
        overTls(cores, page);
        crowd(cores);
        collectionMemory(cores);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "server benchmark: %s\n", error.what());
        return 1;
    }
    return 0;
}

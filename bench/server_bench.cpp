// The sayings server against nginx and h2o serving the same page as a static
// file, under wrk and h2load: requests per second and 99th-percentile
// latency at 1 to 1024 kept connections, at 1 to 8 server threads (the peers
// with as many workers), with a new connection for every request, at 16 with
// the session cookie sent back as a window sends it; a new client's latency
// while three other addresses reconnect without pause; the slowest request of
// one thread under 256 busy clients; over TLS with a P-256 and an RSA 2048
// certificate, CPU per new connection and kept connections; a run of
// terminal-mode presses against nginx; a new client's latency while 10,000
// idle and 1,000 slowloris connections are open; and a million sayings'
// memory. The servers run on the same cores, the load on others; they take
// turns, the order rotated each round, so they share the machine's noise.
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/churn_clients.h"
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

void compareBoth(const Cores& cores, const Lineup& lineup, const LoadOptions& options,
                 const std::string& at, const RowGoals& goals) {
    for (const LoadTool tool : {LoadTool::wrk, LoadTool::h2load}) {
        reportComparison(tool, compareUnderLoad(tool, cores, lineup, options), at, goals);
    }
}

std::string threadsName(unsigned threads) {
    return std::to_string(threads) + " thread" + (threads == 1 ? "" : "s");
}

// h2o where the release has it; the rows go on with nginx alone where it
// has none (Debian 13). Installed but not starting is an error.
std::unique_ptr<H2o> maybeH2o(const Cores& cores, const std::string& page,
                              const H2oOptions& options = {}) {
    return H2o::installed() ? std::make_unique<H2o>(cores, page, options) : nullptr;
}

// The server's threads, the peers with as many workers, more and more
// clients.
void keptConnections(const Cores& cores, const Lineup& lineup) {
    for (const int clients : {1, 16, 256, 512, 1024}) {
        compareBoth(cores, lineup, {.connections = clients},
                    " at " + connectionsName(clients) + ", " + threadsName(cores.serverCount),
                    {.nginxRate = 1.2, .h2oRate = 1.0});
    }
}

// One to eight server threads, the peers with as many workers, under a load
// that once stalled a lone thread. Where this process has fewer cores for the
// servers than threads, all three share the cores they have alike.
void threadCounts(const std::string& page) {
    constexpr int kClients = 512;
    for (const unsigned threads : {1u, 2u, 4u, 8u}) {
        const Cores cores = pickCores(threads);
        std::string at =
            " at " + connectionsName(kClients) + ", " + threadsName(threads) + " / workers";
        if (cores.serverCount < threads) {
            std::printf("%u threads / workers share %u server cores here (cores %s)\n", threads,
                        cores.serverCount, cores.servers.c_str());
        }
        const Sayings ours(cores, {.threads = threads});
        const Nginx nginx(cores, page, {.workers = threads});
        const auto h2o = maybeH2o(cores, page, {.threads = threads});
        compareBoth(cores, {ours, nginx, h2o.get()}, {.connections = kClients}, at,
                    {.nginxRate = 1.2, .h2oRate = 1.0});
    }
}

// Every request on a new connection: the rate, and the CPU each costs the
// server, with nginx's workers counted for nginx.
void newConnections(const Cores& cores, const Lineup& lineup) {
    const Comparison c = compareUnderLoad(LoadTool::wrk, cores, lineup,
                                          {.connections = 16, .newConnectionEach = true});
    reportComparison(LoadTool::wrk, c, " with a new connection per request", {.nginxRate = 1.0});
    reportRatio("CPU per request zorivel-sayings / nginx (wrk) with a new connection per request",
                c.ours.cpuMicrosecondsPerRequest / c.nginx.cpuMicrosecondsPerRequest, Better::lower,
                1.0);
}

// The same page over TLS 1.3 (wrk, h2load and both servers offer it), both
// servers with one certificate made now, once with each key type: the server
// CPU per new connection, and kept connections.
void overTls(const Cores& cores, const std::string& page) {
    if (!sayingsServesTls()) {
        std::printf("not measured: the server has no --tls-cert (the TLS rows)\n");
        return;
    }
    const auto dir = std::filesystem::temp_directory_path() /
                     ("zorivel-bench-tls-" + std::to_string(::getpid()));
    for (const KeyType type : {KeyType::p256, KeyType::rsa2048}) {
        const std::string key = std::string(", ") + keyTypeName(type);
        {
            const TestCertificate certificate(dir, type);
            const Sayings ours(cores, {.certificate = &certificate});
            const Nginx nginx(cores, page, {.certificate = &certificate});
            const Comparison c = compareUnderLoad(LoadTool::wrk, cores, {ours, nginx},
                                                  {.connections = 16, .newConnectionEach = true});
            reportComparison(LoadTool::wrk, c, " with a new TLS connection per request" + key,
                             {.nginxRate = 0.8});
            reportRatio("CPU per new TLS connection zorivel-sayings / nginx (wrk)" + key,
                        c.ours.cpuMicrosecondsPerRequest / c.nginx.cpuMicrosecondsPerRequest,
                        Better::lower, 1.0);
            if (type == KeyType::p256) {
                compareBoth(cores, {ours, nginx}, {.connections = 16},
                            " at 16 kept TLS connections" + key, {.nginxRate = 1.0});
            }
        }
        std::filesystem::remove_all(dir);
    }
}

// While 127.0.0.2-4 reconnect as fast as they can (one GET a connection), a
// new client from 127.0.0.1 every few milliseconds: the time to its whole
// answer. Each server in turn, three rounds in rotated order.
void churn(const Cores& cores, const Lineup& lineup) {
    constexpr int kRoundsOfChurn = 3;
    constexpr int kProbesPerRound = 70;
    constexpr double kProbeLimit = 3.0;
    std::vector<const Server*> servers{&lineup.ours, &lineup.nginx};
    if (lineup.h2o != nullptr) {
        servers.push_back(lineup.h2o);
    }
    std::vector<std::vector<double>> latencies(servers.size());
    std::vector<int> unanswered(servers.size(), 0);
    std::vector<std::size_t> churned(servers.size(), 0);
    for (int round = 0; round < kRoundsOfChurn; ++round) {
        for (std::size_t i = 0; i < servers.size(); ++i) {
            const std::size_t k = (i + static_cast<std::size_t>(round)) % servers.size();
            const ChurnClients hogs(servers[k]->port(), {"127.0.0.2", "127.0.0.3", "127.0.0.4"},
                                    cores.load);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            for (int probe = 0; probe < kProbesPerRound; ++probe) {
                const double seconds = probeNewClient(servers[k]->port(), kProbeLimit);
                if (seconds < 0) {
                    ++unanswered[k];
                }
                latencies[k].push_back(seconds < 0 ? kProbeLimit : seconds);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            churned[k] += hogs.connections();
        }
    }
    const std::string at = " under churn from 3 addresses";
    for (std::size_t k = 0; k < servers.size(); ++k) {
        const std::string name = std::string(" ") + servers[k]->name() + at;
        reportFigure("new client's latency, median:" + name, median(latencies[k]) * 1e3, "ms");
        reportFigure("new client's latency, max:" + name,
                     *std::max_element(latencies[k].begin(), latencies[k].end()) * 1e3, "ms");
        reportFigure("probes unanswered in 3 s:" + name, unanswered[k], "");
        reportFigure("churn connections answered, all rounds:" + name,
                     static_cast<double>(churned[k]), "");
    }
    const auto maxOf = [](const std::vector<double>& v) {
        return *std::max_element(v.begin(), v.end());
    };
    reportRatio("new client's median latency zorivel-sayings / nginx" + at,
                median(latencies[0]) / median(latencies[1]), Better::lower, 1.5);
    reportRatio("new client's max latency zorivel-sayings / nginx" + at,
                maxOf(latencies[0]) / maxOf(latencies[1]), Better::lower, 2.0);
}

// h2load's slowest request ("time for request: min max ...").
double slowestRequestMs(const std::string& out) {
    std::smatch match;
    if (!std::regex_search(
            out, match,
            std::regex(R"(time for request:\s+([0-9.]+(?:us|ms|s))\s+([0-9.]+(?:us|ms|s)))"))) {
        throw std::runtime_error("cannot read h2load's request times: " + out);
    }
    return latencyMs(match[2]);
}

// One thread (one worker) under 256 busy clients, as on a 1-vCPU host: the
// slowest request of a fixed count, three rounds in rotated order.
void oneThreadBusy(const std::string& page) {
    const Cores cores = pickCores(1);
    const Sayings ours(cores, {.threads = 1});
    const Nginx nginx(cores, page, {.workers = 1});
    const auto h2o = maybeH2o(cores, page, {.threads = 1});
    std::vector<const Server*> servers{&ours, &nginx};
    if (h2o) {
        servers.push_back(h2o.get());
    }
    std::vector<std::vector<double>> slowest(servers.size());
    for (int round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < servers.size(); ++i) {
            const std::size_t k = (i + static_cast<std::size_t>(round)) % servers.size();
            ChildProcess run({findProgram({"/usr/bin/taskset"}), "-c", cores.load,
                              findProgram({"/usr/bin/h2load"}), "--h1", "-c256", "-n200000", "-t4",
                              servers[k]->url()},
                             {.discardErrors = true});
            if (run.waitForExit(kPatience) != 0) {
                throw std::runtime_error(std::string("h2load failed against ") +
                                         servers[k]->name() + ": " + run.out());
            }
            if (run.out().find("200000 succeeded") == std::string::npos) {
                throw std::runtime_error(std::string("h2load: not every request to ") +
                                         servers[k]->name() + " succeeded: " + run.out());
            }
            slowest[k].push_back(slowestRequestMs(run.out()));
        }
    }
    const std::string at = " (h2load -c256 -n200000), 1 thread / worker";
    for (std::size_t k = 0; k < servers.size(); ++k) {
        reportFigure(std::string("slowest request: ") + servers[k]->name() + at, median(slowest[k]),
                     "ms");
    }
    reportFigure("slowest request zorivel-sayings / nginx" + at,
                 median(slowest[0]) / median(slowest[1]), "");
    if (h2o) {
        reportRatio("slowest request zorivel-sayings / h2o" + at,
                    median(slowest[0]) / median(slowest[2]), Better::lower, 2.0);
    }
}

// The load of windows rather than of wrk: every client sends back the
// cookie of its last answer, so the server goes on with each one's deck
// (check the signature, find the next card, sign the next place). nginx gets
// the same script, so both pay wrk the same; it sets no cookie.
void cookiesSentBack(const Cores& cores, const Lineup& lineup) {
    const auto script = std::filesystem::temp_directory_path() /
                        ("zorivel-bench-cookie-" + std::to_string(::getpid()) + ".lua");
    std::ofstream(script) << kCookieScript;
    reportComparison(
        LoadTool::wrk,
        compareUnderLoad(LoadTool::wrk, cores, lineup, {.connections = 16, .script = script}),
        " at 16 kept connections, the session cookie sent back", {.nginxRate = 1.0});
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

// The row groups by name; the command line may name some to run only those
// (all of them when it names none), for a quick look at one change.
constexpr const char* kGroups[] = {"kept",    "cookie",     "new", "churn", "presses",
                                   "threads", "one-thread", "tls", "crowd", "memory"};

bool wanted(const std::vector<std::string>& only, const char* group) {
    return only.empty() || std::find(only.begin(), only.end(), group) != only.end();
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> only(argv + 1, argv + argc);
    for (const auto& name : only) {
        if (std::find(std::begin(kGroups), std::end(kGroups), name) == std::end(kGroups)) {
            std::fprintf(stderr,
                         "server benchmark: no row group %s (kept, cookie, new, churn, "
                         "presses, threads, one-thread, tls, crowd, memory)\n",
                         name.c_str());
            return 2;
        }
    }
    const auto start = Clock::now();
    // A group that fails (a server that does not start or stops answering)
    // says so and makes the run fail; the groups after it still run.
    bool failed = false;
    const auto group = [&](const char* name, const auto& rows) {
        if (!wanted(only, name)) {
            return;
        }
        try {
            rows();
        } catch (const std::exception& error) {
            std::printf("FAILED %s rows: %s\n", name, error.what());
            // A GOAL line too, so the results page counts the group missed.
            reportGoal(std::string("the ") + name + " rows measured (0: FAILED, see the log)", 0,
                       "", Better::higher, 1);
            failed = true;
        }
    };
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
            const auto h2o = maybeH2o(cores, page);
            if (!h2o) {
                std::printf(
                    "h2o is not installed (this release has no package): the rows compare "
                    "with nginx alone\n");
            }
            const Lineup lineup{ours, nginx, h2o.get()};
            group("kept", [&] { keptConnections(cores, lineup); });
            group("cookie", [&] { cookiesSentBack(cores, lineup); });
            group("new", [&] { newConnections(cores, lineup); });
            group("churn", [&] { churn(cores, lineup); });
            group("presses", [&] { presses(ours, nginx); });
        }
        group("threads", [&] { threadCounts(page); });
        group("one-thread", [&] { oneThreadBusy(page); });
        group("tls", [&] { overTls(cores, page); });
        group("crowd", [&] { crowd(cores); });
        group("memory", [&] { collectionMemory(cores); });
    } catch (const std::exception& error) {
        std::fprintf(stderr, "server benchmark: %s\n", error.what());
        return 1;
    }
    std::printf("server benchmark: %.0f s\n", secondsSince(start));
    return failed ? 1 : 0;
}

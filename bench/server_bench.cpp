// The sayings server against nginx serving the same page as a static file:
// requests per second and 99th-percentile latency at 1, 16 and 256 kept
// connections (wrk), at 16 with the session cookie sent back as a window
// sends it, a run of terminal-mode presses against each, a new
// client's latency while 10,000 idle and 1,000 slowloris connections are
// open, CPU per request and memory per idle connection. Both servers run on
// the same cores, the load on others; the two alternate, so they share the
// machine's noise.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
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
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/goal.h"
#include "bench/statistics.h"
#include "server/collections/sayings_collection.h"
#include "server/pages/saying_page.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback_client.h"

namespace {

using namespace zorivel::bench;
using zorivel::testing::ChildProcess;
using zorivel::testing::connectLoopback;
using zorivel::testing::freeLoopbackPort;
using zorivel::testing::processStatusKib;
using zorivel::testing::readSayingAnswer;
using Clock = std::chrono::steady_clock;

constexpr auto kPatience = std::chrono::seconds(60);
constexpr int kRounds = 3;
constexpr const char* kLoadSeconds = "3s";
constexpr int kPressRuns = 5;
constexpr std::size_t kIdle = 10'000;
constexpr std::size_t kSlow = 1'000;
constexpr std::size_t kProbes = 1'000;

// The cores the servers share, and the ones the load runs on.
struct Cores {
    std::string servers;
    std::string load;
    unsigned serverCount;
};

Cores pickCores() {
    const unsigned all = std::max(2u, std::thread::hardware_concurrency());
    const unsigned servers = std::min(4u, all / 2);
    const unsigned load = std::min(4u, all - servers);
    return {"0-" + std::to_string(servers - 1),
            std::to_string(servers) + "-" + std::to_string(servers + load - 1), servers};
}

std::string findProgram(const std::vector<std::string>& candidates) {
    for (const auto& candidate : candidates) {
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    throw std::runtime_error(candidates.front() + " not found");
}

void waitListening(int port) {
    for (int attempt = 0; attempt < 400; ++attempt) {
        const int fd = connectLoopback(port);
        if (fd >= 0) {
            ::close(fd);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    throw std::runtime_error("nothing listens on port " + std::to_string(port));
}

// User and system CPU seconds of a process and, for nginx, its workers.
double cpuSeconds(pid_t pid, bool withChildren) {
    auto one = [](pid_t p, pid_t* parent) {
        std::ifstream stat("/proc/" + std::to_string(p) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        const auto close = text.rfind(')');
        if (close == std::string::npos) {
            return 0.0;
        }
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        std::vector<std::string> all;
        while (fields >> field) {
            all.push_back(field);
        }
        if (parent != nullptr) {
            *parent = static_cast<pid_t>(std::stol(all[1]));
        }
        return static_cast<double>(std::stoull(all[11]) + std::stoull(all[12])) /
               static_cast<double>(::sysconf(_SC_CLK_TCK));
    };
    double total = one(pid, nullptr);
    if (withChildren) {
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename();
            if (!std::all_of(name.begin(), name.end(), ::isdigit)) {
                continue;
            }
            pid_t parent = 0;
            const double seconds = one(static_cast<pid_t>(std::stol(name)), &parent);
            if (parent == pid) {
                total += seconds;
            }
        }
    }
    return total;
}

// One of the two servers, started pinned to the servers' cores.
class Server {
public:
    virtual ~Server() = default;
    virtual int port() const = 0;
    virtual pid_t pid() const = 0;
    virtual bool hasWorkers() const = 0;
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port()) + "/saying/"; }
};

class Sayings : public Server {
public:
    Sayings(const Cores& cores, std::vector<std::string> extra = {}) {
        std::vector<std::string> argv{findProgram({"/usr/bin/taskset"}),
                                      "-c",
                                      cores.servers,
                                      ZORIVEL_SAYINGS_BINARY,
                                      "--port",
                                      "0",
                                      "--threads",
                                      std::to_string(cores.serverCount)};
        argv.insert(argv.end(), extra.begin(), extra.end());
        process_ = std::make_unique<ChildProcess>(argv);
        const auto line = process_->readLine(kPatience).value_or("");
        std::smatch match;
        if (!std::regex_search(line, match, std::regex(R"(:(\d+)/saying/)"))) {
            throw std::runtime_error("zorivel-sayings did not start: " + process_->err());
        }
        port_ = std::stoi(match[1]);
    }
    ~Sayings() override {
        process_->sendSignal(SIGTERM);
        process_->waitForEnd(kPatience);
    }
    int port() const override { return port_; }
    pid_t pid() const override { return process_->pid(); }
    bool hasWorkers() const override { return false; }

private:
    std::unique_ptr<ChildProcess> process_;
    int port_ = -1;
};

class Nginx : public Server {
public:
    Nginx(const Cores& cores, const std::string& page)
        : dir_(std::filesystem::temp_directory_path() /
               ("zorivel-bench-nginx-" + std::to_string(::getpid()))),
          port_(freeLoopbackPort()) {
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ / "root/saying");
        std::filesystem::create_directories(dir_ / "temp");
        std::ofstream(dir_ / "root/saying/index.html", std::ios::binary) << page;
        const std::string d = dir_.string();
        std::ofstream(dir_ / "nginx.conf")
            << "daemon off;\nworker_processes " << cores.serverCount << ";\npid " << d
            << "/nginx.pid;\nerror_log " << d << "/error.log warn;\n"
            << "events { worker_connections 16384; }\n"
            << "http {\n  access_log off;\n  sendfile on;\n  tcp_nopush on;\n"
            << "  keepalive_requests 1000000;\n  keepalive_timeout 30s;\n"
            << "  open_file_cache max=16;\n  default_type text/html;\n"
            << "  client_body_temp_path " << d << "/temp/body;\n"
            << "  proxy_temp_path " << d << "/temp/proxy;\n"
            << "  fastcgi_temp_path " << d << "/temp/fastcgi;\n"
            << "  uwsgi_temp_path " << d << "/temp/uwsgi;\n"
            << "  scgi_temp_path " << d << "/temp/scgi;\n"
            << "  server {\n    listen 127.0.0.1:" << port_ << ";\n    root " << d
            << "/root;\n    charset utf-8;\n  }\n}\n";
        process_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{findProgram({"/usr/bin/taskset"}), "-c", cores.servers,
                                     findProgram({"/usr/sbin/nginx", "/usr/bin/nginx"}), "-p", d,
                                     "-e", d + "/error.log", "-c", d + "/nginx.conf"});
        waitListening(port_);
    }
    ~Nginx() override {
        process_->sendSignal(SIGQUIT);
        process_->waitForEnd(kPatience);
        std::filesystem::remove_all(dir_);
    }
    int port() const override { return port_; }
    pid_t pid() const override { return process_->pid(); }
    bool hasWorkers() const override { return true; }

private:
    std::filesystem::path dir_;
    int port_;
    std::unique_ptr<ChildProcess> process_;
};

struct Load {
    double requestsPerSecond;
    double p99Ms;
    double cpuMicrosecondsPerRequest;
};

double latencyMs(const std::string& value) {
    const double number = std::stod(value);
    if (value.ends_with("us")) {
        return number / 1e3;
    }
    if (value.ends_with("ms")) {
        return number;
    }
    return number * 1e3;  // "s"
}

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

Load runWrk(const Cores& cores, const Server& server, int clients,
            const std::filesystem::path& script = {}) {
    const int threads = std::min(clients, 4);
    const double cpuBefore = cpuSeconds(server.pid(), server.hasWorkers());
    std::vector<std::string> argv{findProgram({"/usr/bin/taskset"}),
                                  "-c",
                                  cores.load,
                                  findProgram({"/usr/bin/wrk"}),
                                  "-t",
                                  std::to_string(threads),
                                  "-c",
                                  std::to_string(clients),
                                  "-d",
                                  kLoadSeconds,
                                  "--latency"};
    if (!script.empty()) {
        argv.insert(argv.end(), {"-s", script.string()});
    }
    argv.push_back(server.url());
    ChildProcess wrk(argv);
    if (wrk.waitForExit(kPatience) != 0) {
        throw std::runtime_error("wrk failed: " + wrk.err());
    }
    const double cpu = cpuSeconds(server.pid(), server.hasWorkers()) - cpuBefore;
    const std::string out = wrk.out();
    std::smatch rate, p99, total;
    if (!std::regex_search(out, rate, std::regex(R"(Requests/sec:\s+([0-9.]+))")) ||
        !std::regex_search(out, p99, std::regex(R"(\n\s+99%\s+([0-9.]+(us|ms|s)))")) ||
        !std::regex_search(out, total, std::regex(R"((\d+) requests in)"))) {
        throw std::runtime_error("cannot read wrk's output: " + out);
    }
    if (out.find("Non-2xx") != std::string::npos ||
        out.find("Socket errors") != std::string::npos) {
        throw std::runtime_error("errors under load: " + out);
    }
    return {std::stod(rate[1]), latencyMs(p99[1]), cpu * 1e6 / std::stod(total[1])};
}

// Rounds of one load against both servers in turn; `at` names the load in
// the figures, script is wrk's (none: wrk's plain GETs).
void compareUnderLoad(const Cores& cores, const Server& ours, const Server& nginx, int clients,
                      const std::string& at, const std::filesystem::path& script = {}) {
    std::vector<double> oursRate, nginxRate, oursP99, nginxP99, oursCpu, nginxCpu;
    for (int round = 0; round < kRounds; ++round) {
        const Load n = runWrk(cores, nginx, clients, script);
        const Load o = runWrk(cores, ours, clients, script);
        nginxRate.push_back(n.requestsPerSecond);
        oursRate.push_back(o.requestsPerSecond);
        nginxP99.push_back(n.p99Ms);
        oursP99.push_back(o.p99Ms);
        nginxCpu.push_back(n.cpuMicrosecondsPerRequest);
        oursCpu.push_back(o.cpuMicrosecondsPerRequest);
    }
    reportFigure("requests/s: zorivel-sayings" + at, median(oursRate), "");
    reportFigure("requests/s: nginx, static file" + at, median(nginxRate), "");
    reportFigure("p99 latency: zorivel-sayings" + at, median(oursP99), "ms");
    reportFigure("p99 latency: nginx" + at, median(nginxP99), "ms");
    reportFigure("CPU per request: zorivel-sayings" + at, median(oursCpu), "us");
    reportFigure("CPU per request: nginx" + at, median(nginxCpu), "us");
    reportRatio("requests/s zorivel-sayings / nginx" + at, median(oursRate) / median(nginxRate),
                Better::higher, 1.0);
    reportRatio("p99 latency zorivel-sayings / nginx" + at, median(oursP99) / median(nginxP99),
                Better::lower, 1.5);
}

void throughput(const Cores& cores, const Server& ours, const Server& nginx) {
    for (const int clients : {1, 16, 256}) {
        compareUnderLoad(
            cores, ours, nginx, clients,
            " at " + std::to_string(clients) + " kept connection" + (clients == 1 ? "" : "s"));
    }
}

// The load of windows rather than of wrk: every client sends back the
// cookie of its last answer, so the server goes on with each one's deck
// (check the signature, find the next card, sign the next place). nginx gets
// the same script, so both pay wrk the same; it sets no cookie.
void cookiesSentBack(const Cores& cores, const Server& ours, const Server& nginx) {
    const auto script = std::filesystem::temp_directory_path() /
                        ("zorivel-bench-cookie-" + std::to_string(::getpid()) + ".lua");
    std::ofstream(script) << kCookieScript;
    compareUnderLoad(cores, ours, nginx, 16,
                     " at 16 kept connections, the session cookie sent back", script);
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
    const Sayings server(cores, {"--head-timeout", "600", "--idle-timeout", "600"});
    const std::string get = "GET /saying/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::vector<int> fds;
    // Warm: the first connections grow the server's tables.
    for (int i = 0; i < 100; ++i) {
        const int fd = connectLoopback(server.port(), "127.0.3.1");
        ::send(fd, get.data(), get.size(), MSG_NOSIGNAL);
        readSayingAnswer(fd);
        ::close(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::size_t before = processStatusKib(server.pid(), "VmRSS");
    for (std::size_t i = 0; i < kIdle; ++i) {
        const int fd = connectLoopback(server.port(), source(1, i).c_str());
        if (fd < 0 || ::send(fd, get.data(), get.size(), MSG_NOSIGNAL) <= 0 ||
            !readSayingAnswer(fd)) {
            throw std::runtime_error("idle connection " + std::to_string(i) + " failed");
        }
        fds.push_back(fd);
    }
    const std::size_t withIdle = processStatusKib(server.pid(), "VmRSS");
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
    reportFigure("server resident with 10,000 idle + 1,000 slowloris", withCrowd / 1024.0, "MiB");
    reportGoal("memory per idle kept connection", static_cast<double>(withIdle - before) / kIdle,
               "KiB", Better::lower, 16);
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
        const Sayings small(cores, {"--sayings", one.string()});
        baseRss = processStatusKib(small.pid(), "VmRSS");
        baseHwm = processStatusKib(small.pid(), "VmHWM");
    }
    const Sayings large(cores, args);
    const double rss = static_cast<double>(processStatusKib(large.pid(), "VmRSS") - baseRss) * 1024;
    const double hwm = static_cast<double>(processStatusKib(large.pid(), "VmHWM") - baseHwm) * 1024;
    std::filesystem::remove_all(dir);
    reportFigure("a million sayings: text", textBytes / (1 << 20), "MiB");
    reportGoal("a million sayings: resident growth / text", rss / textBytes, "", Better::lower,
               2.0);
    reportFigure("a million sayings: peak growth while loading / text", hwm / textBytes, "");
}

std::string benchPage() {
    const auto entries = zorivel::sayings::collections::loadCollections(
        std::vector<std::filesystem::path>{ZORIVEL_BUNDLED_SAYINGS});
    std::string page;
    zorivel::sayings::pages::renderSayingPage(entries.front().saying, entries.front().author, true,
                                              page);
    return page;
}

}  // namespace

int main() {
    try {
        const Cores cores = pickCores();
        std::printf(
            "servers on cores %s, load on cores %s; the machine is shared, so every "
            "figure is a ratio of runs side by side\n",
            cores.servers.c_str(), cores.load.c_str());
        {
            const Sayings ours(cores);
            const Nginx nginx(cores, benchPage());
            throughput(cores, ours, nginx);
            cookiesSentBack(cores, ours, nginx);
            presses(ours, nginx);
        }
        crowd(cores);
        collectionMemory(cores);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "server benchmark: %s\n", error.what());
        return 1;
    }
    return 0;
}

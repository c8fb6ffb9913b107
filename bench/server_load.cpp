/*
 * Runs wrk or h2load against already started servers, turns the tool's printed summary into a
 * Load, and prints the comparison as figures and ratios with goals. compareUnderLoad calls runLoad
 * once per server and round; runLoad builds the command line, samples the server's CPU time before
 * and after the run, and hands the output to the reader that matches the tool. The rounds are then
 * reduced to one Load per server, which reportComparison prints. Nothing is kept between calls, so
 * the servers must be up before a call and stay up until it returns.
 */
#include "bench/server_load.h"

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <stdexcept>
#include <vector>

#include "bench/goal.h"
#include "bench/statistics.h"

namespace zorivel::bench {

using zorivel::testing::ChildProcess;

namespace {

// An odd count makes the median a value that was really measured. With three servers, three rounds
// also give each server every place in the order once.
constexpr int kRounds = 3;
// Short rounds keep the whole bench within minutes with three servers; the
// ratios of medians hold at 2 s as at 3 s.
constexpr int kLoadSeconds = 2;
// wrk counts a request unanswered after this long as timed out; it checks
// every 2 s, so within a 2 s round only a shorter limit is ever counted.
constexpr double kWrkTimeoutMs = 1000;

std::vector<std::string> wrkArguments(const Cores& cores, const Server& server,
                                      const LoadOptions& options) {
    // Both tools refuse more threads than connections, so one connection on four load cores runs
    // one thread, while 64 connections run four.
    const int threads = std::min<int>(options.connections, static_cast<int>(cores.loadCount));
    // --latency makes wrk print the percentile table from which readWrk takes its 99% line;
    // without it that reader throws. The timeout is passed in whole seconds, so kWrkTimeoutMs has
    // to be a multiple of 1000: 1000 gives "1s".
    std::vector<std::string> argv{findProgram({"/usr/bin/wrk"}),
                                  "-t",
                                  std::to_string(threads),
                                  "-c",
                                  std::to_string(options.connections),
                                  "-d",
                                  std::to_string(kLoadSeconds) + "s",
                                  "--timeout",
                                  std::to_string(static_cast<int>(kWrkTimeoutMs / 1000)) + "s",
                                  "--latency"};
    // wrk keeps its connections open by itself; this header asks the server to close after each
    // answer, which forces a new connection for the next request.
    if (options.newConnectionEach) {
        argv.insert(argv.end(), {"-H", "Connection: close"});
    }
    if (!options.script.empty()) {
        argv.insert(argv.end(), {"-s", options.script.string()});
    }
    argv.push_back(server.url());
    return argv;
}

std::vector<std::string> h2loadArguments(const Cores& cores, const Server& server,
                                         const LoadOptions& options) {
    // Refused before anything is started, so that a row is not measured under another load than
    // the one its options describe.
    if (options.newConnectionEach || !options.script.empty()) {
        throw std::logic_error("h2load runs kept connections with plain GETs only");
    }
    const int threads = std::min<int>(options.connections, static_cast<int>(cores.loadCount));
    // --h1 keeps h2load on HTTP/1.1, the protocol wrk speaks, so both tools put the same kind of
    // load on a server. -D sets a duration, which is why the reader has to allow for requests cut
    // off at the end.
    return {findProgram({"/usr/bin/h2load"}),
            "--h1",
            "-t",
            std::to_string(threads),
            "-c",
            std::to_string(options.connections),
            "-D",
            std::to_string(kLoadSeconds),
            server.url()};
}

// Requests/s, p99 and the count of requests from the tool's output.
struct Output {
    double rate;
    double p99Ms;
    double requests;
    double failed;
};

// Adds up each run of digits in the text, whatever words stand between: " connect 0, read 3, write
// 0, timeout 12" gives 15. Text without digits gives 0.
double sumOfNumbers(const std::string& text) {
    double sum = 0;
    const std::regex number(R"(\d+)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), number);
         it != std::sregex_iterator(); ++it) {
        sum += std::stod(it->str());
    }
    return sum;
}

// The rate, the 99% line and the total must all be there, or the run is rejected with the whole
// output in the message. The two error lines are optional, since wrk prints them only when there
// is something to count.
Output readWrk(const std::string& out) {
    std::smatch rate, p99, total;
    // The first group of the p99 pattern holds number and unit together, such as "1.20ms", because
    // latencyMs needs the unit to scale the value.
    if (!std::regex_search(out, rate, std::regex(R"(Requests/sec:\s+([0-9.]+))")) ||
        !std::regex_search(out, p99, std::regex(R"(\n\s+99%\s+([0-9.]+(us|ms|s)))")) ||
        !std::regex_search(out, total, std::regex(R"((\d+) requests in)"))) {
        throw std::runtime_error("cannot read wrk's output: " + out);
    }
    // A stalled server shows as time-outs and slow answers, not as a failed
    // run: they are counted.
    double failed = 0;
    std::smatch errors;
    if (std::regex_search(out, errors, std::regex(R"(Socket errors:([^\n]*))"))) {
        failed += sumOfNumbers(errors[1]);
    }
    if (std::regex_search(out, errors, std::regex(R"(Non-2xx or 3xx responses: (\d+))"))) {
        failed += std::stod(errors[1]);
    }
    return {std::stod(rate[1]), latencyMs(p99[1]), std::stod(total[1]), failed};
}

// Takes its counts from the "requests:" line, whose groups are 1 started, 2 succeeded, 3 failed, 4
// errored and 5 timeout. Changing the pattern shifts these numbers, which the code below uses by
// position.
Output readH2load(const std::string& out) {
    std::smatch rate, done;
    if (!std::regex_search(out, rate, std::regex(R"(finished in [0-9.]+m?s, ([0-9.]+) req/s)")) ||
        !std::regex_search(
            out, done,
            std::regex(
                R"(requests: \d+ total, (\d+) started, \d+ done, (\d+) succeeded, (\d+) failed, (\d+) errored, (\d+) timeout)"))) {
        throw std::runtime_error("cannot read h2load's output: " + out);
    }
    double failed = std::stod(done[3]) + std::stod(done[4]) + std::stod(done[5]);
    // A round cut off by its duration leaves each connection's last request
    // unfinished, which is no failure; but no answer at all in a whole round
    // is: those sent count as failed, and the run's output goes to the log.
    if (std::stod(done[2]) == 0) {
        failed += std::stod(done[1]);
        std::fprintf(stderr, "h2load: no request answered in the round:\n%s\n", out.c_str());
    }
    std::smatch codes;
    if (std::regex_search(
            out, codes, std::regex(R"(status codes: \d+ 2xx, (\d+) 3xx, (\d+) 4xx, (\d+) 5xx)"))) {
        failed += std::stod(codes[1]) + std::stod(codes[2]) + std::stod(codes[3]);
    }
    // The 0 stands for a percentile this output does not give; reportComparison leaves out the p99
    // rows for h2load, so it is not printed as a latency.
    return {std::stod(rate[1]), 0, std::stod(done[2]), failed};
}

}  // namespace

// std::stod reads the leading number and stops at the unit; it throws when there is no number.
// "850us" gives 0.85, "1.2ms" gives 1.2 and "3.01s" gives 3010. The two longer suffixes must be
// tested first, as they also end in "s".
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

const char* toolName(LoadTool tool) {
    return tool == LoadTool::wrk ? "wrk" : "h2load";
}

// Failed requests do not make this throw: they come back in `failed`. A non-zero exit of the tool
// or output that cannot be read does throw.
Load runLoad(LoadTool tool, const Cores& cores, const Server& server, const LoadOptions& options) {
    // taskset pins itself to the load cores and then becomes the tool, so the exit status and
    // output read below are the tool's own.
    std::vector<std::string> argv{findProgram({"/usr/bin/taskset"}), "-c", cores.load};
    const auto toolArgs = tool == LoadTool::wrk ? wrkArguments(cores, server, options)
                                                : h2loadArguments(cores, server, options);
    argv.insert(argv.end(), toolArgs.begin(), toolArgs.end());
    // The counter covers the server's whole life, so only the difference between two samples
    // belongs to this run. The first is taken before the tool starts, so that its first requests
    // are included.
    const double cpuBefore = cpuSeconds(server.pid(), server.hasWorkers());
    ChildProcess run(argv);
    if (run.waitForExit(kServerPatience) != 0) {
        // Signal 0 delivers nothing and only tests whether the pid exists, which lets the message
        // tell a crashed server from a failing tool.
        const bool running = ::kill(server.pid(), 0) == 0;
        throw std::runtime_error(std::string(toolName(tool)) + " failed against " + server.name() +
                                 (running ? " (still running)" : " (no longer running)") + ": " +
                                 run.out() + run.err());
    }
    const double cpu = cpuSeconds(server.pid(), server.hasWorkers()) - cpuBefore;
    const Output out = tool == LoadTool::wrk ? readWrk(run.out()) : readH2load(run.out());
    // wrk's percentiles count answered requests only: when more than one in
    // a hundred never came in time, the 99th percentile is at least that
    // time.
    const double p99 = out.failed > 0.01 * (out.requests + out.failed)
                           ? std::max(out.p99Ms, kWrkTimeoutMs)
                           : out.p99Ms;
    // 3.2 CPU seconds over 160000 answered requests give 20 us each. The floor of 1 avoids
    // dividing by zero when nothing was answered.
    return {out.rate, p99, cpu * 1e6 / std::max(1.0, out.requests), out.failed};
}

Comparison compareUnderLoad(LoadTool tool, const Cores& cores, const Lineup& lineup,
                            const LoadOptions& options) {
    // The position in this list is also the index into `loads`: 0 is ours, 1 nginx and 2 h2o. The
    // medians below rely on that order.
    std::vector<const Server*> servers{&lineup.ours, &lineup.nginx};
    if (lineup.h2o != nullptr) {
        servers.push_back(lineup.h2o);
    }
    std::vector<std::vector<Load>> loads(servers.size());
    for (int round = 0; round < kRounds; ++round) {
        for (std::size_t i = 0; i < servers.size(); ++i) {
            // Shifts the starting server by one each round: with three servers the order is 0 1 2,
            // then 1 2 0, then 2 0 1. Results are filed under k, not i, so they stay with their
            // server.
            const std::size_t k = (i + static_cast<std::size_t>(round)) % servers.size();
            loads[k].push_back(runLoad(tool, cores, *servers[k], options));
        }
    }
    // Each figure gets its own median, so the rate and the p99 of the result may come from
    // different rounds. Failures are summed instead, since a median would hide a single bad round.
    const auto medians = [](const std::vector<Load>& runs) {
        std::vector<double> rate, p99, cpu;
        double failed = 0;
        for (const Load& load : runs) {
            rate.push_back(load.requestsPerSecond);
            p99.push_back(load.p99Ms);
            cpu.push_back(load.cpuMicrosecondsPerRequest);
            failed += load.failed;
        }
        return Load{median(rate), median(p99), median(cpu), failed};
    };
    Comparison c{medians(loads[0]), medians(loads[1])};
    if (lineup.h2o != nullptr) {
        c.h2o = medians(loads[2]);
        c.withH2o = true;
    }
    return c;
}

namespace {

void reportServer(const std::string& name, const Load& load, const std::string& by, bool withP99) {
    reportFigure("requests/s: " + name + by, load.requestsPerSecond, "");
    reportFigure("CPU per request: " + name + by, load.cpuMicrosecondsPerRequest, "us");
    // Printed only when there were failures, so a run without them has one row fewer per server.
    if (load.failed > 0) {
        reportFigure("failed or timed-out requests, all rounds: " + name + by, load.failed, "");
    }
    if (withP99) {
        reportFigure("p99 latency: " + name + by, load.p99Ms, "ms");
    }
}

}  // namespace

void reportComparison(LoadTool tool, const Comparison& c, const std::string& at,
                      const RowGoals& goals) {
    // Ends each row's name with the tool and the load, as in "requests/s: nginx, static file
    // (wrk)" followed by `at`, which keeps the rows of different loads apart.
    const std::string by = std::string(" (") + toolName(tool) + ")" + at;
    const bool withP99 = tool == LoadTool::wrk;
    reportServer("zorivel-sayings", c.ours, by, withP99);
    reportServer("nginx, static file", c.nginx, by, withP99);
    if (c.withH2o) {
        reportServer("h2o, static file", c.h2o, by, withP99);
    }
    reportRatio("requests/s zorivel-sayings / nginx" + by,
                c.ours.requestsPerSecond / c.nginx.requestsPerSecond, Better::higher,
                goals.nginxRate);
    if (c.withH2o) {
        const double ratio = c.ours.requestsPerSecond / c.h2o.requestsPerSecond;
        if (goals.h2oRate > 0) {
            reportRatio("requests/s zorivel-sayings / h2o" + by, ratio, Better::higher,
                        goals.h2oRate);
        } else {
            reportFigure("requests/s zorivel-sayings / h2o" + by, ratio, "");
        }
    }
    if (withP99) {
        // The lower p99 of the peers is the harder one to meet: with ours at 1.2 ms, nginx at 1.5
        // and h2o at 1.0, the ratio is 1.2. Without h2o its Load is all 0 and would win the
        // minimum, hence the test.
        const double peer = c.withH2o ? std::min(c.h2o.p99Ms, c.nginx.p99Ms) : c.nginx.p99Ms;
        // One name whichever peer is better, so runs line up row by row.
        reportRatio("p99 latency zorivel-sayings / the better peer's" + by, c.ours.p99Ms / peer,
                    Better::lower, goals.p99);
    }
}

}  // namespace zorivel::bench

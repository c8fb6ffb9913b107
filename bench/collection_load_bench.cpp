// Loading the whole fortune collection installed on this machine against
// `fortune -a` over the same folders, one run beside the other: the server's
// start until it listens, and a reload on SIGHUP until it is logged.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/goal.h"
#include "bench/server_peers.h"
#include "bench/statistics.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback_client.h"

namespace {

using namespace zorivel::bench;
using zorivel::testing::ChildProcess;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 5;
const std::filesystem::path kFortunes = "/usr/share/games/fortunes";

// The collection's folders: the top one and each language's, each with its
// offensive folder "off" below it.
std::vector<std::filesystem::path> folders() {
    // The top folder stays first, as the sort starts behind it. Sorting gives the others a fixed
    // order, which directory_iterator does not promise.
    std::vector<std::filesystem::path> all{kFortunes};
    for (const auto& entry : std::filesystem::directory_iterator(kFortunes)) {
        // The top folder's own "off" is left out here because both commands reach it another way:
        // the server by --offensive, fortune by the paths that fortuneArguments adds.
        if (entry.is_directory() && entry.path().filename() != "off") {
            all.push_back(entry.path());
        }
    }
    std::sort(all.begin() + 1, all.end());
    return all;
}

std::vector<std::string> serverArguments(const std::vector<std::filesystem::path>& dirs) {
    // Port 0 lets the system choose a free port, so a run cannot collide with a server already
    // listening.
    std::vector<std::string> argv{ZORIVEL_SAYINGS_BINARY, "--port", "0", "--offensive"};
    for (const auto& dir : dirs) {
        argv.insert(argv.end(), {"--sayings", dir.string()});
    }
    return argv;
}

// fortune reads the offensive folders only when they are named.
std::vector<std::string> fortuneArguments(const std::vector<std::filesystem::path>& dirs) {
    std::vector<std::string> argv{findProgram({"/usr/games/fortune", "/usr/bin/fortune"}), "-a"};
    for (const auto& dir : dirs) {
        argv.push_back(dir.string());
        // Follows "off" folders nested in one another: dir/off, then dir/off/off, until one is
        // missing.
        for (auto off = dir / "off"; std::filesystem::is_directory(off); off /= "off") {
            argv.push_back(off.string());
        }
    }
    return argv;
}

double timeFortune(const std::vector<std::string>& argv) {
    // The clock starts before the process does, here and in timeServer, so both figures include
    // the cost of starting a program.
    const auto start = Clock::now();
    ChildProcess fortune(argv, {.discardErrors = true});
    if (fortune.waitForExit(kServerPatience) != 0) {
        throw std::runtime_error("fortune -a failed over the collection");
    }
    return secondsSince(start);
}

struct ServerTimes {
    double start;
    double reload;
    double peakBefore;  // KiB, after the start
    double peakAfter;   // KiB, after the reload
    std::string serving;
};

ServerTimes timeServer(const std::vector<std::string>& argv) {
    const auto start = Clock::now();
    ChildProcess server(argv);
    // Zeroed, because a start of 0 marks below that no listening line was seen. The loop also ends
    // when readLine gives no line, and the error then carries the first 2000 characters of the
    // server's stderr.
    ServerTimes times{};
    while (const auto line = server.readLine(kServerPatience)) {
        if (line->starts_with("listening on ")) {
            times.start = secondsSince(start);
            break;
        }
    }
    if (times.start == 0) {
        throw std::runtime_error("the server did not start: " + server.err().substr(0, 2000));
    }
    // VmHWM is the highest resident size so far and is not reset here, so the later reading also
    // covers the start. A ratio of 1 means the reload stayed within the start's peak; 30000 KiB
    // growing to 36000 KiB gives 1.2.
    times.peakBefore =
        static_cast<double>(zorivel::testing::processStatusKib(server.pid(), "VmHWM"));
    const auto hup = Clock::now();
    server.sendSignal(SIGHUP);
    if (!server.waitForErrorText("zorivel-sayings: reloaded ", kServerPatience)) {
        throw std::runtime_error("the reload was not logged: " + server.err().substr(0, 2000));
    }
    times.reload = secondsSince(hup);
    times.peakAfter =
        static_cast<double>(zorivel::testing::processStatusKib(server.pid(), "VmHWM"));
    const std::string errors = server.err();
    const auto serving = errors.find("zorivel-sayings: serving ");
    // Keeps the text from "zorivel-sayings: serving " up to " from ". If " from " does not follow,
    // the length runs past the end and substr returns the rest; without a serving line the result
    // is empty.
    times.serving = serving == std::string::npos
                        ? ""
                        : errors.substr(serving, errors.find(" from ", serving) - serving);
    // The server is ended before returning, so that it does not compete with the fortune run that
    // follows.
    server.sendSignal(SIGTERM);
    server.waitForEnd(kServerPatience);
    return times;
}

}  // namespace

int main() {
    try {
        if (!std::filesystem::is_directory(kFortunes)) {
            throw std::runtime_error(kFortunes.string() + " is missing (package fortune-mod)");
        }
        // Listed once, so both programs are given the same collection in every run.
        const auto dirs = folders();
        const auto server = serverArguments(dirs);
        const auto fortune = fortuneArguments(dirs);
        std::vector<double> fortuneTimes, startTimes, reloadTimes, peakRatios;
        std::string serving;
        // The two programs take turns, so a slow spell of the machine falls on both and not on one
        // side of the ratio.
        for (int run = 0; run < kRuns; ++run) {
            fortuneTimes.push_back(timeFortune(fortune));
            const ServerTimes times = timeServer(server);
            startTimes.push_back(times.start);
            reloadTimes.push_back(times.reload);
            // Divided within each run, so the two peaks always belong to the same process; the
            // median is taken over these ratios.
            peakRatios.push_back(times.peakAfter / times.peakBefore);
            serving = times.serving;
        }
        std::printf("%s from %zu folders under %s\n", serving.c_str(), dirs.size(),
                    kFortunes.c_str());
        reportFigure("fortune -a over the collection's folders, median", median(fortuneTimes) * 1e3,
                     "ms");
        reportFigure("zorivel-sayings start until it listens, median", median(startTimes) * 1e3,
                     "ms");
        reportFigure("zorivel-sayings reload on SIGHUP until logged, median",
                     median(reloadTimes) * 1e3, "ms");
        // A start of 120 ms against 40 ms for fortune gives 3.0, below the goal of 4.0.
        reportRatio("whole fortune collection: server start / fortune -a",
                    median(startTimes) / median(fortuneTimes), Better::lower, 4.0);
        reportRatio("whole fortune collection: reload on SIGHUP / fortune -a",
                    median(reloadTimes) / median(fortuneTimes), Better::lower, 4.0);
        reportFigure("peak resident after a reload / after the start", median(peakRatios), "");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "collection load benchmark: %s\n", error.what());
        return 1;
    }
    return 0;
}

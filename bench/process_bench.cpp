// Whole programs, timed from outside: one terminal-mode press against the
// bundled sayings server next to fortune reading one saying from a local
// file and curl fetching the same address, and the window's start-up to its
// first painted frame next to a minimal Qt window of three controls and a
// bare Qt window, the floor.
// The two of each pair run alternately, so they share the machine's noise.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/exit_peak.h"
#include "bench/goal.h"
#include "bench/statistics.h"
#include "tests/support/child_process.h"
#include "tests/support/sayings_server_process.h"

namespace {

using namespace zorivel::bench;
using Clock = std::chrono::steady_clock;

// Each round makes four timed runs and two memory measurements, so 40 rounds mean 160 timings
// after the four warm-up runs.
constexpr int kTerminalRuns = 40;
// Each round opens four windows, so 30 rounds make 120 measured launches after four warm-ups.
constexpr int kStartupRuns = 30;

using zorivel::testing::ChildProcess;
using zorivel::testing::SayingsServerProcess;

// Limit for a single wait, not for a whole run: timeStartup waits twice, first for the line and
// then for the exit.
constexpr auto kPatience = std::chrono::seconds(60);

// Searches a fixed list in this order instead of PATH, so the caller's environment does not change
// which binary is measured. /usr/games is where Debian installs fortune.
std::string findProgram(const std::string& name) {
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin", "/usr/games"}) {
        const std::string path = std::string(dir) + "/" + name;
        if (access(path.c_str(), X_OK) == 0)
            return path;
    }
    throw std::runtime_error(name + " not found");
}

// Debian's fortune-mod with the file of fortunes-min: one saying picked from
// a local file, the yardstick of a program that shows one saying and ends.
std::vector<std::string> fortuneCommand() {
    const std::string file = "/usr/share/games/fortunes/fortunes";
    if (access(file.c_str(), R_OK) != 0)
        throw std::runtime_error(file + " not found (package fortunes-min)");
    return {findProgram("fortune"), file};
}

// Wall time of one run; its stdout is checked to hold something.
double timeRun(const std::vector<std::string>& argv) {
    // Taken before the child is constructed, so creating the process is part of the figure.
    const auto start = Clock::now();
    ChildProcess child(argv, {.discardErrors = true});
    const bool ok = child.waitForExit(kPatience) == 0;
    // Read before the output is checked, so the check costs the measured program nothing.
    const double seconds = secondsSince(start);
    if (!ok || child.out().empty())
        throw std::runtime_error(argv[0] + " failed or printed nothing");
    return seconds;
}

// Times four commands in turn and compares their medians; peak memory is taken only for zorivel
// and fortune.
void terminalPress() {
    // Has to stay alive to the end of the function, since three of the four commands fetch from it
    // in every round.
    const SayingsServerProcess server(ZORIVEL_SAYINGS_BINARY);
    if (server.url().empty())
        throw std::runtime_error("zorivel-sayings did not say where it listens");
    const std::vector<std::string> commands[] = {
        {ZORIVEL_BINARY, "--print", "--url", server.url()},
        fortuneCommand(),
        {findProgram("curl"), "-s", server.url()},
        {ZORIVEL_QT_FREE_PRESS, server.url()},
    };
    // Positions in commands, to be kept in step with its order. kOurs and kFortune also index
    // peaks, which has just two slots, so they must remain 0 and 1.
    constexpr std::size_t kOurs = 0, kFortune = 1, kCurl = 2, kBare = 3;
    std::vector<double> times[std::size(commands)];
    std::vector<double> peaks[2];
    for (const auto& command : commands)
        timeRun(command);  // once each, so the files they load are in the page cache
    for (int i = 0; i < kTerminalRuns; ++i) {
        // Running all four once per round, not 40 of one and then 40 of the next, spreads a slow
        // spell of the machine over all of them.
        for (std::size_t k = 0; k < std::size(commands); ++k)
            times[k].push_back(timeRun(commands[k]));
        // Memory is measured in runs of its own, so it adds nothing to the timed ones.
        for (std::size_t k : {kOurs, kFortune})
            peaks[k].push_back(static_cast<double>(exitPeakKiB(commands[k])));
    }
    // Medians, so that a few runs disturbed by other work do not shift the result.
    const double ours = median(times[kOurs]);
    const double fortune = median(times[kFortune]);
    const double curl = median(times[kCurl]);
    const double bare = median(times[kBare]);
    const double oursPeak = median(peaks[kOurs]);
    const double fortunePeak = median(peaks[kFortune]);
    // Times are kept in seconds and peaks in KiB; 0.012 s is shown as 12 ms and 51200 KiB as 50
    // MiB.
    reportFigure("terminal press: zorivel --print, median", ours * 1e3, "ms");
    reportFigure("terminal press: fortune FILE, median", fortune * 1e3, "ms");
    reportFigure("terminal press: curl -s, median", curl * 1e3, "ms");
    reportFigure("terminal press: the same press, bare client and box, median", bare * 1e3, "ms");
    reportFigure("terminal press peak memory: zorivel --print, median", oursPeak / 1024, "MiB");
    reportFigure("terminal press peak memory: fortune FILE, median", fortunePeak / 1024, "MiB");
    // Ours over theirs, so below 1 means zorivel is faster: 30 ms against 50 ms gives 0.6, just
    // the bound passed here.
    reportRatio("terminal press: time zorivel --print / fortune", ours / fortune, Better::lower,
                0.6);
    reportRatio("terminal press: peak memory zorivel --print / fortune", oursPeak / fortunePeak,
                Better::lower, 1.2);
    reportRatio("terminal press, whole process: zorivel --print / curl -s", ours / curl,
                Better::lower, 1.0);
    // Given as a plain figure without a bound, because it describes the bench-built program and
    // not zorivel itself.
    reportFigure("terminal press, bare client and box (bench-built) / curl -s", bare / curl, "");
}

// One launch as timeStartup saw it: the time from this process's clock, the peak from the number
// the probe printed.
struct Startup {
    double seconds;
    double peakKiB;
};

// From the spawn to the first frame the program hands to the platform,
// reported by the preloaded probe, which then ends the program.
Startup timeStartup(const std::string& binary, const std::string& runtimeDir) {
    // Used twice below, as the descriptor the child's output is read from and as the number told
    // to the probe; the two must agree or the line never arrives.
    constexpr int kPaintFd = 3;
    const auto start = Clock::now();
    // The offscreen platform needs no display server, and the private runtime directory keeps the
    // launch independent of the user's session.
    ChildProcess child(
        {binary},
        {.environment = {"QT_QPA_PLATFORM=offscreen", "LD_PRELOAD=" ZORIVEL_FIRST_PAINT_PROBE,
                         "ZORIVEL_BENCH_PAINT_FD=" + std::to_string(kPaintFd),
                         "XDG_RUNTIME_DIR=" + runtimeDir},
         .outputFd = kPaintFd,
         .discardErrors = true});
    // A timeout or an early end becomes an empty string, which fails the prefix check below.
    const std::string line = child.readLine(kPatience).value_or("");
    // Stopped as soon as the line is in, so the program's shutdown is not counted as start-up.
    const double seconds = secondsSince(start);
    const bool ok = child.waitForExit(kPatience) == 0;
    const std::string prefix = "painted ";
    // Both are required: a clean exit and a line that begins with the prefix. "painted 51200"
    // passes and yields a peak of 51200 KiB.
    if (!ok || line.rfind(prefix, 0) != 0)
        throw std::runtime_error(binary + " ended without painting its window");
    return {seconds, std::stod(line.substr(prefix.size()))};
}

// Launches four windows in turn, then reports each one's medians and the ratios between them.
void startup() {
    // The process id in the name keeps two benches running at once out of each other's directory.
    const std::filesystem::path runtimeDir =
        std::filesystem::temp_directory_path() / ("zorivel-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(runtimeDir);
    // Owner-only access is what the XDG rules demand of a runtime directory, and Qt complains
    // about wider permissions.
    std::filesystem::permissions(runtimeDir, std::filesystem::perms::owner_all);
    std::vector<double> oursTimes, minimalTimes, bareTimes, captionedTimes;
    std::vector<double> oursPeaks, minimalPeaks, barePeaks, captionedPeaks;
    // One discarded launch of each, so that the first measured round does not pay for reading the
    // libraries from disk.
    timeStartup(ZORIVEL_BINARY, runtimeDir);
    timeStartup(ZORIVEL_MINIMAL_WINDOW, runtimeDir);
    timeStartup(ZORIVEL_BARE_WINDOW, runtimeDir);
    timeStartup(ZORIVEL_CAPTIONED_WINDOW, runtimeDir);
    // All four results of a round are collected before any is stored, so the vectors keep equal
    // lengths and matching positions.
    for (int i = 0; i < kStartupRuns; ++i) {
        const Startup ours = timeStartup(ZORIVEL_BINARY, runtimeDir);
        const Startup minimal = timeStartup(ZORIVEL_MINIMAL_WINDOW, runtimeDir);
        const Startup bare = timeStartup(ZORIVEL_BARE_WINDOW, runtimeDir);
        const Startup captioned = timeStartup(ZORIVEL_CAPTIONED_WINDOW, runtimeDir);
        oursTimes.push_back(ours.seconds);
        oursPeaks.push_back(ours.peakKiB);
        minimalTimes.push_back(minimal.seconds);
        minimalPeaks.push_back(minimal.peakKiB);
        bareTimes.push_back(bare.seconds);
        barePeaks.push_back(bare.peakKiB);
        captionedTimes.push_back(captioned.seconds);
        captionedPeaks.push_back(captioned.peakKiB);
    }
    // Removed only after the last launch, since every child is pointed at this directory.
    std::filesystem::remove_all(runtimeDir);
    reportFigure("start-up to first paint: zorivel, median", median(oursTimes) * 1e3, "ms");
    reportFigure("start-up to first paint: minimal window, median", median(minimalTimes) * 1e3,
                 "ms");
    reportFigure("start-up to first paint: bare window, median", median(bareTimes) * 1e3, "ms");
    reportFigure("start-up to first paint: bare window with one caption, median",
                 median(captionedTimes) * 1e3, "ms");
    reportFigure("start-up peak memory: zorivel, median", median(oursPeaks) / 1024, "MiB");
    reportFigure("start-up peak memory: minimal window, median", median(minimalPeaks) / 1024,
                 "MiB");
    reportFigure("start-up peak memory: bare window, median", median(barePeaks) / 1024, "MiB");
    reportFigure("start-up peak memory: bare window with one caption, median",
                 median(captionedPeaks) / 1024, "MiB");
    // What any text costs: the bare window's goals below cannot be met by a
    // window that shows a caption, and these say how far ours is from that.
    reportFigure("start-up to first paint: time bare window with one caption / bare window",
                 median(captionedTimes) / median(bareTimes), "");
    reportFigure("start-up to first paint: peak memory bare window with one caption / bare window",
                 median(captionedPeaks) / median(barePeaks), "");
    // Measured against the captioned window, this leaves out the cost that any text brings and
    // shows what remains as zorivel's own.
    reportFigure("start-up to first paint: time zorivel / bare window with one caption",
                 median(oursTimes) / median(captionedTimes), "");
    reportFigure("start-up to first paint: peak memory zorivel / bare window with one caption",
                 median(oursPeaks) / median(captionedPeaks), "");
    // From here on the ratios carry a bound: with a 100 ms minimal window, 1.2 corresponds to 120
    // ms for zorivel.
    reportRatio("start-up to first paint: time zorivel / minimal window",
                median(oursTimes) / median(minimalTimes), Better::lower, 1.2);
    reportRatio("start-up to first paint: peak memory zorivel / minimal window",
                median(oursPeaks) / median(minimalPeaks), Better::lower, 1.2);
    reportRatio("start-up to first paint: time zorivel / bare window",
                median(oursTimes) / median(bareTimes), Better::lower, 1.2);
    // A tighter bound than the others: with a 40 MiB bare window, 1.15 corresponds to 46 MiB.
    reportRatio("start-up to first paint: peak memory zorivel / bare window",
                median(oursPeaks) / median(barePeaks), Better::lower, 1.15);
}

}  // namespace

// The parts run one after the other, so they do not compete for the machine. An exception in the
// first also skips the second and gives exit status 1.
int main() {
    try {
        terminalPress();
        startup();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "process bench: %s\n", e.what());
        return 1;
    }
    return 0;
}

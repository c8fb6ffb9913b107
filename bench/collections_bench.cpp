// Loading the whole fortune collection Debian installs, timed from outside:
// zorivel-sayings from its start to its listening line, and again from a
// SIGHUP to its "reloaded" line, next to `fortune -a` over the same folders.
// The runs alternate, so both share the machine's noise. Also the highest
// resident size during a reload against the resident size serving before it,
// and, as figures, what the collection itself costs the server and how far a
// reload rises above serving. Both read a private copy of the collection, so
// that its files can be changed before a reload. Three kinds of reload:
// - every file's bytes changed (an entry added to each): the whole
//   collection is read and built again beside the one serving;
// - every file replaced by one of the same bytes, as a package upgrade
//   replaces them: every file is read again, and finding the same entries
//   the server keeps the parts it has;
// - nothing changed: the store serving stays, at the cost of the listing.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/goal.h"
#include "bench/statistics.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback_client.h"

namespace {

using namespace zorivel::bench;
using zorivel::testing::ChildProcess;
using zorivel::testing::processStatusKib;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kRounds = 15;
constexpr auto kPatience = std::chrono::seconds(60);
const fs::path kFortunes = "/usr/share/games/fortunes";
const std::string kFortune = "/usr/games/fortune";

// The folder and every folder below it, as the server reads them: each
// with --offensive, which takes a folder's "off" subfolder along, so those
// are not given themselves.
std::vector<fs::path> fortuneFolders(const fs::path& top) {
    std::vector<fs::path> folders{top};
    for (fs::recursive_directory_iterator it(top), end; it != end; ++it) {
        if (!it->is_directory()) {
            continue;
        }
        if (it->path().filename() == "off") {
            it.disable_recursion_pending();
            continue;
        }
        folders.push_back(it->path());
    }
    std::sort(folders.begin(), folders.end());
    return folders;
}

std::vector<std::string> serverCommand(const std::vector<fs::path>& folders) {
    std::vector<std::string> argv{ZORIVEL_SAYINGS_BINARY, "--port", "0", "--offensive"};
    for (const auto& folder : folders) {
        argv.push_back("--sayings");
        argv.push_back(folder.string());
    }
    return argv;
}

std::vector<std::string> fortuneCommand(const std::vector<fs::path>& folders) {
    std::vector<std::string> argv{kFortune, "-a"};
    for (const auto& folder : folders) {
        argv.push_back(folder.string());
    }
    return argv;
}

double timeFortune(const std::vector<std::string>& argv) {
    const auto start = Clock::now();
    ChildProcess child(argv, {.discardErrors = true});
    const bool ok = child.waitForExit(kPatience) == 0;
    const double seconds = secondsSince(start);
    if (!ok || child.out().empty()) {
        throw std::runtime_error("fortune -a failed or printed nothing");
    }
    return seconds;
}

// A server started and serving, with the time it took to get there.
struct Started {
    std::unique_ptr<ChildProcess> server;
    double seconds;
};

Started startServer(const std::vector<std::string>& argv) {
    const auto start = Clock::now();
    auto server = std::make_unique<ChildProcess>(argv);
    const auto line = server->readLine(kPatience);
    const double seconds = secondsSince(start);
    if (!line || line->rfind("listening on ", 0) != 0) {
        throw std::runtime_error("zorivel-sayings did not start: " + server->readErrors());
    }
    return {std::move(server), seconds};
}

std::size_t countOf(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

struct Reload {
    double seconds;
    double servingKiB;  // the resident size serving, just before the SIGHUP
    double peakKiB;     // the high-water mark during the reload
};

// A SIGHUP and the wait for its "reloaded" line.
Reload reload(ChildProcess& server) {
    const std::size_t before = processStatusKib(server.pid(), "VmRSS");
    std::ofstream(("/proc/" + std::to_string(server.pid()) + "/clear_refs").c_str()) << "5";
    const std::size_t reloads = countOf(server.err(), "zorivel-sayings: reloaded ");
    const auto start = Clock::now();
    server.sendSignal(SIGHUP);
    while (countOf(server.err(), "zorivel-sayings: reloaded ") == reloads) {
        if (Clock::now() - start > kPatience) {
            throw std::runtime_error("no reload within a minute: " + server.err());
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const double seconds = secondsSince(start);
    const std::size_t peak = processStatusKib(server.pid(), "VmHWM");
    return {seconds, static_cast<double>(before), static_cast<double>(peak)};
}

std::string contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The collection's text files (not their strfile indexes, nor the links to
// them), each with its bytes as copied.
struct TextFile {
    fs::path path;
    std::string original;
};

std::vector<TextFile> textFilesOf(const fs::path& top) {
    std::vector<TextFile> files;
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
        if (entry.is_regular_file() && !entry.is_symlink() && entry.path().extension() != ".dat") {
            files.push_back({entry.path(), contentOf(entry.path())});
        }
    }
    if (files.empty()) {
        throw std::runtime_error("no fortune text files in " + top.string());
    }
    return files;
}

// Every file's bytes changed: a line naming the round added at its end, so
// that its last entry, or a new one, differs from what was served before.
void changeEveryFile(const std::vector<TextFile>& files, int round) {
    for (const TextFile& file : files) {
        std::ofstream out(file.path, std::ios::binary | std::ios::trunc);
        out << file.original << (file.original.ends_with('\n') ? "" : "\n") << "Reload round "
            << round << ".\n";
    }
}

// Every file replaced by a new one of the bytes it has, as dpkg replaces
// the files of a package it upgrades: a new inode with new times.
void replaceEveryFileWithItsOwnBytes(const std::vector<TextFile>& files) {
    for (const TextFile& file : files) {
        const fs::path fresh = file.path.string() + ".new";
        std::ofstream(fresh, std::ios::binary | std::ios::trunc) << contentOf(file.path);
        fs::rename(fresh, file.path);
    }
}

// The collection copied for this run, removed with it.
struct CollectionCopy {
    CollectionCopy()
        : top(fs::temp_directory_path() /
              ("zorivel-bench-fortunes-" + std::to_string(::getpid()))) {
        fs::remove_all(top);
        fs::copy(kFortunes, top, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
    ~CollectionCopy() {
        std::error_code ignored;
        fs::remove_all(top, ignored);
    }
    CollectionCopy(const CollectionCopy&) = delete;
    CollectionCopy& operator=(const CollectionCopy&) = delete;
    fs::path top;
};

void stop(ChildProcess& server) {
    server.sendSignal(SIGTERM);
    if (server.waitForExit(kPatience) != 0) {
        throw std::runtime_error("zorivel-sayings did not stop cleanly");
    }
}

}  // namespace

int main() {
    try {
        if (access(kFortune.c_str(), X_OK) != 0 || !fs::is_directory(kFortunes)) {
            throw std::runtime_error("no fortune-mod or no fortune files (scripts/packages.sh)");
        }
        const CollectionCopy copy;
        const auto folders = fortuneFolders(copy.top);
        const auto whole = serverCommand(folders);
        const auto fortune = fortuneCommand(folders);
        const std::vector<std::string> small{ZORIVEL_SAYINGS_BINARY, "--port", "0", "--sayings",
                                             ZORIVEL_BUNDLED_SAYINGS};

        // Once each first, so the files are in the page cache for all.
        timeFortune(fortune);
        stop(*startServer(whole).server);

        const std::vector<TextFile> texts = textFilesOf(copy.top);
        std::vector<double> loads, reloads, sameReloads, fortunes, collections;
        std::vector<double> peaksAbove, peakRatios, samePeaksAbove, samePeakRatios;
        for (int round = 0; round < kRounds; ++round) {
            fortunes.push_back(timeFortune(fortune));
            Started started = startServer(whole);
            loads.push_back(started.seconds);
            // What the collection costs the server: its resident size
            // serving it, less that of the same server serving a few dozen
            // sayings.
            const Started bare = startServer(small);
            collections.push_back(
                static_cast<double>(processStatusKib(started.server->pid(), "VmRSS")) -
                static_cast<double>(processStatusKib(bare.server->pid(), "VmRSS")));
            stop(*bare.server);

            fortunes.push_back(timeFortune(fortune));
            changeEveryFile(texts, round);
            const Reload changed = reload(*started.server);
            reloads.push_back(changed.seconds);
            peaksAbove.push_back(changed.peakKiB - changed.servingKiB);
            peakRatios.push_back(changed.peakKiB / changed.servingKiB);

            fortunes.push_back(timeFortune(fortune));
            replaceEveryFileWithItsOwnBytes(texts);
            const Reload same = reload(*started.server);
            sameReloads.push_back(same.seconds);
            samePeaksAbove.push_back(same.peakKiB - same.servingKiB);
            samePeakRatios.push_back(same.peakKiB / same.servingKiB);
            stop(*started.server);
        }

        // A SIGHUP that finds every file as the last load read it. The
        // server reads a file changed in the last seconds before a load
        // again whatever it finds, so the files are let settle first.
        std::this_thread::sleep_for(std::chrono::milliseconds(3500));
        std::vector<double> keptReloads, keptFortunes;
        {
            Started started = startServer(whole);
            for (int round = 0; round < kRounds; ++round) {
                keptFortunes.push_back(timeFortune(fortune));
                keptReloads.push_back(reload(*started.server).seconds);
            }
            stop(*started.server);
        }

        const double fortuneSeconds = median(fortunes);
        const double collection = median(collections);
        reportFigure("fortune collection: folders", static_cast<double>(folders.size()), "");
        reportFigure("fortune collection: fortune -a, median", fortuneSeconds * 1e3, "ms");
        reportFigure("fortune collection: zorivel-sayings start to listening, median",
                     median(loads) * 1e3, "ms");
        reportFigure("fortune collection: SIGHUP to reloaded, every file's bytes changed, median",
                     median(reloads) * 1e3, "ms");
        reportFigure(
            "fortune collection: SIGHUP to reloaded, every file replaced by the same bytes, median",
            median(sameReloads) * 1e3, "ms");
        reportFigure("fortune collection: SIGHUP to reloaded, nothing changed, median",
                     median(keptReloads) * 1e3, "ms");
        reportFigure("fortune collection: SIGHUP reload, nothing changed / fortune -a",
                     median(keptReloads) / median(keptFortunes), "");
        reportFigure("fortune collection: resident cost of the collection, median",
                     collection / 1024, "MiB");
        reportFigure(
            "fortune collection: reload peak above serving, every file's bytes changed, median",
            median(peaksAbove) / 1024, "MiB");
        reportFigure(
            "fortune collection: reload peak above serving, every file replaced by the same bytes, "
            "median",
            median(samePeaksAbove) / 1024, "MiB");
        reportRatio("whole fortune collection load: zorivel-sayings start / fortune -a",
                    median(loads) / fortuneSeconds, Better::lower, 3.0);
        reportRatio(
            "whole fortune collection SIGHUP reload, every file's bytes changed / fortune -a",
            median(reloads) / fortuneSeconds, Better::lower, 3.0);
        reportRatio(
            "whole fortune collection reload, every file's bytes changed: peak resident / serving "
            "resident",
            median(peakRatios), Better::lower, 1.3);
        reportRatio(
            "whole fortune collection reload, every file replaced by the same bytes: peak "
            "resident / serving resident",
            median(samePeakRatios), Better::lower, 1.3);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "collections benchmark: %s\n", error.what());
        return 1;
    }
    return 0;
}

/*
 * Starts the server as a child process, reads its output lines until one announces the address,
 * and ends the process on destruction. The constructor blocks for that line, so url() no longer
 * changes once it returns.
 */
#include "tests/support/sayings_server_process.h"

#include <signal.h>

#include <chrono>
#include <string_view>

namespace zorivel::testing {

using namespace std::chrono_literals;

std::vector<std::string> SayingsServerProcess::argv(const std::string& binary,
                                                    const std::string& collection,
                                                    const std::vector<std::string>& extra) {
    // Port 0 lets the system pick a free port, so the address has to be read back from the
    // announcement.
    std::vector<std::string> args{binary, "--host", "127.0.0.1", "--port", "0"};
    if (!collection.empty()) {
        args.insert(args.end(), {"--sayings", collection});
    }
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

SayingsServerProcess::SayingsServerProcess(const std::string& binary,
                                           const std::string& collection,
                                           const std::vector<std::string>& extra)
    : process_(argv(binary, collection, extra)) {
    constexpr std::string_view announcement = "listening on ";
    // The 10 s apply to each line, not to the whole start; when no line comes, url_ stays empty.
    while (const auto line = process_.readLine(10s)) {
        if (line->starts_with(announcement)) {
            url_ = line->substr(announcement.size());
            return;
        }
    }
}

SayingsServerProcess::~SayingsServerProcess() {
    process_.sendSignal(SIGTERM);
    if (!process_.waitForEnd(10s)) {
        process_.kill();
    }
}

}  // namespace zorivel::testing

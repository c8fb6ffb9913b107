#pragma once

#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zorivel::sayings {

struct SayingsOptions {
    std::string host = "127.0.0.1";
    int port = 8080;  // 0 lets the system pick a free port
    // Collections to serve together, in the order given; none means the
    // bundled one.
    std::vector<std::filesystem::path> sayingsFiles;
    // Serve the offensive fortune files of a directory too.
    bool offensive = false;
    bool help = false;
};

// A command line that cannot be run; the message says what is wrong.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses the arguments after the program's name. Accepts "--name value" and
// "--name=value".
SayingsOptions parseSayingsOptions(std::span<const std::string_view> args);

std::string sayingsUsage();

// Where the collection shipped with the server may be: next to the
// executable (the build tree), the installed data directory, then the
// source tree it was built from.
std::vector<std::filesystem::path> bundledCollectionCandidates(
    const std::filesystem::path& executableDir);

}  // namespace zorivel::sayings

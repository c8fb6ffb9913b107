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
    // The key that signs and shuffles the decks in the session cookies;
    // empty: a key made at start-up, good for this process alone.
    std::filesystem::path deckKeyFile;
    // Where to write one line per request; empty: no access log.
    std::filesystem::path accessLog;
    // HTTPS instead of HTTP: the certificate chain and its private key, PEM.
    std::filesystem::path tlsCertificate;
    std::filesystem::path tlsKey;
    // Caps and time limits; the defaults suit one machine serving its own
    // windows and a few hundred others.
    std::size_t maxConnections = 16384;
    std::size_t maxPerAddress = 4096;
    int headTimeoutSeconds = 5;
    int idleTimeoutSeconds = 30;
    unsigned threads = 0;  // 0: one per processor
    // Serve the offensive fortune files of a directory too.
    bool offensive = false;
    bool help = false;
    bool version = false;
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

// Where the collection shipped with the server is: the data directory beside
// the executable's bin/, the same in the build tree as when installed. No
// absolute path is built in, so the program runs from wherever it is
// installed and carries no trace of the machine that built it.
std::filesystem::path bundledCollectionPath(const std::filesystem::path& executableDir);

}  // namespace zorivel::sayings

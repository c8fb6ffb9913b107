#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "server/collections/saying_store_source.h"
#include "server/collections/sayings_collection.h"
#include "server/deck/deck_key.h"
#include "server/http/access_log.h"
#include "server/http/listen_socket.h"
#include "server/http/tls_context.h"
#include "server/sayings_options.h"
#include "server/sayings_server.h"

namespace {

using namespace zorivel::sayings;

// How long a stop waits for answers under way before closing everything.
constexpr auto kStopGrace = std::chrono::seconds(2);
// Descriptors the process needs besides its connections: the listening
// sockets, the serving loops' epoll sets and wake-up descriptors, the access log.
constexpr std::size_t kSpareFiles = 64;

// When the program cannot find its own file the path stays relative, and
// reading it fails with a message naming it.
std::filesystem::path bundledCollection() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return bundledCollectionPath(error ? std::filesystem::path{} : executable.parent_path());
}

void logLine(const std::string& line) {
    std::cerr << "zorivel-sayings: " << line << std::endl;
}

// How the collections are read, at start and at every reload: what is left
// out of them is said in the log.
collections::CollectionOptions collectionOptions(const SayingsOptions& options) {
    collections::CollectionOptions read;
    read.offensive = options.offensive;
    read.warn = logLine;
    return read;
}

std::string fileList(const std::vector<std::filesystem::path>& files) {
    std::string list;
    for (const auto& file : files) {
        list += (list.empty() ? "" : ", ") + file.string();
    }
    return list;
}

std::string sayingsCount(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " saying" : " sayings");
}

// Raises the limit on open files as far as allowed and gives the server's
// settings within it.
ServerSettings prepareServer(const SayingsOptions& options) {
    ServerSettings settings;
    // Each connection needs a descriptor, and refused or closing ones hold
    // theirs for a moment: a fifth is kept for them.
    const std::size_t files = raiseOpenFileLimit();
    const std::size_t room = files > kSpareFiles * 2 ? (files - kSpareFiles) * 4 / 5 : 16;
    settings.engine.caps.total = std::min(options.maxConnections, room);
    settings.engine.caps.perAddress = options.maxPerAddress;
    settings.engine.head = std::chrono::seconds(options.headTimeoutSeconds);
    settings.engine.idle = std::chrono::seconds(options.idleTimeoutSeconds);
    settings.engine.threads = http::servingThreads(options.threads);
    return settings;
}

// Serves until SIGINT or SIGTERM; SIGHUP reloads. Returns the exit status.
int serve(const SayingsOptions& options, const std::vector<std::filesystem::path>& files,
          collections::SayingStoreSource& source,
          std::shared_ptr<const collections::SayingStore> store,
          const std::optional<DeckKey>& deckKey) {
    // The signals are taken by sigwait below; the serving threads, started
    // from here on, inherit the mask, so none of them is interrupted by one.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<http::AccessLog> accessLog;
    std::vector<int> listenFds;
    bool fromSystemd = false;
    ServerSettings settings = prepareServer(options);
    settings.deckKey = deckKey;
    try {
        if (!options.tlsCertificate.empty()) {
            settings.tls = http::loadTlsContext(options.tlsCertificate, options.tlsKey);
        }
        if (!options.accessLog.empty()) {
            accessLog = std::make_unique<http::AccessLog>(options.accessLog);
        }
        if (const auto handedIn = http::socketFromSystemd()) {
            listenFds.push_back(*handedIn);
            fromSystemd = true;
        } else {
            // A socket per serving thread: each accepts its own connections.
            listenFds = http::openListenGroup(options.host, options.port, settings.engine.threads);
        }
    } catch (const std::exception& error) {
        logLine(error.what());
        return 1;
    }
    const std::string address = http::listeningAddress(listenFds.front());
    const std::size_t served = store->size();
    std::optional<SayingsServer> server;
    try {
        server.emplace(listenFds, settings, std::move(store), accessLog.get());
    } catch (const std::exception& error) {
        logLine(error.what());
        return 1;
    }
    const std::string scheme = settings.tls ? "https://" : "http://";
    std::cout << "listening on " << scheme << address << "/saying/" << std::endl;
    logLine("serving " + sayingsCount(served) + " from " + fileList(files) + " on " + scheme +
            address + "/saying/" + (fromSystemd ? " (socket from systemd)" : ""));

    for (;;) {
        int received = 0;
        sigwait(&signals, &received);
        if (received != SIGHUP) {
            server->stopAccepting();
            const bool finished = server->waitForAnswers(kStopGrace);
            server.reset();
            logLine(std::string("stopped on ") + (received == SIGINT ? "SIGINT" : "SIGTERM") +
                    (finished ? "" : "; answers still under way after 2 s were cut off"));
            return 0;
        }
        if (accessLog) {
            try {
                accessLog->reopen();
            } catch (const http::AccessLogError& error) {
                logLine(std::string(error.what()) + "; still writing to the old one");
            }
        }
        if (settings.tls) {
            // A renewed certificate serves the connections made from now on.
            try {
                server->replaceTls(http::loadTlsContext(options.tlsCertificate, options.tlsKey));
                logLine("reloaded the TLS certificate " + options.tlsCertificate.string());
            } catch (const http::TlsError& error) {
                logLine(
                    std::string("TLS reload refused, still serving the previous certificate: ") +
                    error.what());
            }
        }
        try {
            auto fresh = source.load();
            const std::size_t count = fresh->size();
            server->replaceStore(std::move(fresh));
            ::malloc_trim(0);
            logLine("reloaded " + sayingsCount(count) + " from " + fileList(files));
        } catch (const std::exception& error) {
            logLine(std::string("reload refused, still serving the previous collection: ") +
                    error.what());
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    SayingsOptions options;
    try {
        options = parseSayingsOptions(args);
    } catch (const UsageError& error) {
        std::cerr << "zorivel-sayings: " << error.what() << "\n"
                  << "Try 'zorivel-sayings --help' for more information.\n";
        return 2;
    }
    if (options.help) {
        std::cout << sayingsUsage();
        return 0;
    }
    if (options.version) {
        std::cout << "zorivel-sayings " ZORIVEL_VERSION "\n";
        return 0;
    }

    std::vector<std::filesystem::path> files = options.sayingsFiles;
    if (files.empty()) {
        files.push_back(bundledCollection());
    }
    collections::SayingStoreSource source(files, collectionOptions(options));
    std::shared_ptr<const collections::SayingStore> store;
    try {
        store = source.load();
        // Loading parsed each file into entries of their own, now freed; the
        // heap gives those pages back rather than keep them for later.
        ::malloc_trim(0);
    } catch (const std::exception& error) {
        std::cerr << "zorivel-sayings: " << error.what() << '\n';
        return 1;
    }
    std::optional<DeckKey> deckKey;
    if (!options.deckKeyFile.empty()) {
        try {
            deckKey = DeckKey::fromFile(options.deckKeyFile);
        } catch (const DeckKeyError& error) {
            std::cerr << "zorivel-sayings: " << error.what() << '\n';
            return 1;
        }
    }
    return serve(options, files, source, std::move(store), deckKey);
}

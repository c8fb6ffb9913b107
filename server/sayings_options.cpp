#include "server/sayings_options.h"

#include <charconv>
#include <optional>

namespace zorivel::sayings {

namespace {

int parsePort(std::string_view text) {
    int port = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || port < 0 ||
        port > 65535) {
        throw UsageError("--port: not a port number (0 to 65535): '" + std::string(text) + "'");
    }
    return port;
}

}  // namespace

SayingsOptions parseSayingsOptions(std::span<const std::string_view> args) {
    SayingsOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view name = args[i];
        std::optional<std::string_view> inlineValue;
        if (const auto equals = name.find('='); name.starts_with("--") && equals != name.npos) {
            inlineValue = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        auto value = [&]() -> std::string_view {
            if (inlineValue) {
                return *inlineValue;
            }
            if (i + 1 >= args.size()) {
                throw UsageError(std::string(name) + ": missing value");
            }
            return args[++i];
        };

        if (name == "--help" || name == "-h") {
            if (inlineValue) {
                throw UsageError(std::string(name) + ": takes no value");
            }
            options.help = true;
        } else if (name == "--offensive") {
            if (inlineValue) {
                throw UsageError(std::string(name) + ": takes no value");
            }
            options.offensive = true;
        } else if (name == "--host") {
            options.host = value();
            if (options.host.empty()) {
                throw UsageError("--host: empty host");
            }
        } else if (name == "--port") {
            options.port = parsePort(value());
        } else if (name == "--sayings") {
            const std::string_view file = value();
            if (file.empty()) {
                throw UsageError("--sayings: empty file name");
            }
            options.sayingsFiles.emplace_back(file);
        } else {
            throw UsageError("unknown argument: '" + std::string(args[i]) + "'");
        }
    }
    return options;
}

std::string sayingsUsage() {
    return "Usage: zorivel-sayings [--host HOST] [--port PORT] [--offensive] [--sayings FILE]...\n"
           "Serves a random saying at http://HOST:PORT/saying/ in the page layout Zorivel reads.\n"
           "\n"
           "  --host HOST     address to listen on (default 127.0.0.1)\n"
           "  --port PORT     port to listen on; 0 picks a free one (default 8080)\n"
           "  --sayings FILE  collection to serve, in UTF-8 (default: the bundled collection);\n"
           "                  give it again to serve several collections together. Either\n"
           "                  lines of saying TAB author, '#' starting a comment line, or a\n"
           "                  fortune file: sayings between lines of a single '%', the last\n"
           "                  lines '-- Author' or '— Author' naming the author. FILE may be\n"
           "                  a directory of fortune files\n"
           "  --offensive     serve a directory's offensive fortune files too\n"
           "  -h, --help      show this help and exit\n"
           "\n"
           "Prints 'listening on http://HOST:PORT/saying/' when ready; stops on SIGINT or "
           "SIGTERM.\n";
}

std::vector<std::filesystem::path> bundledCollectionCandidates(
    const std::filesystem::path& executableDir) {
    std::vector<std::filesystem::path> candidates;
    if (!executableDir.empty()) {
        candidates.push_back(executableDir / "sayings.tsv");
        candidates.push_back(executableDir.parent_path() / ZORIVEL_INSTALLED_SAYINGS);
    }
    candidates.emplace_back(ZORIVEL_SOURCE_SAYINGS);
    return candidates;
}

}  // namespace zorivel::sayings

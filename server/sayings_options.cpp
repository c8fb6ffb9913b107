/*
 * Turns the server's command line into a SayingsOptions, holds the help text and locates the
 * bundled collection. The parser walks the arguments once from left to right, starting from the
 * struct's defaults. A repeated option overwrites its field, so the last use wins, except that
 * --sayings adds to a list. A value comes from behind the '=' or from the next argument, and
 * numbers pass through one of two strict parsers. What is not accepted ends in a UsageError, so a
 * caller gets either a full set of options or an exception. The files named are not opened here.
 */
#include "server/sayings_options.h"

#include <charconv>
#include <optional>

namespace zorivel::sayings {

namespace {

// from_chars skips no blanks and takes no plus sign, and the end check refuses leftovers: "80a"
// stops at the a and throws. "-1" and "99999" both parse as int and fail the range instead.
int parsePort(std::string_view text) {
    int port = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || port < 0 ||
        port > 65535) {
        throw UsageError("--port: not a port number (0 to 65535): '" + std::string(text) + "'");
    }
    return port;
}

// Number is deduced when the bounds are plain ints and named by the caller where the field is
// unsigned. For an unsigned type from_chars takes no minus sign, so "-1" is an error rather than a
// huge count. Both bounds are themselves allowed values.
template <typename Number>
Number parseCount(std::string_view name, std::string_view text, Number least, Number most) {
    Number number{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        number < least || number > most) {
        throw UsageError(std::string(name) + ": not a number from " + std::to_string(least) +
                         " to " + std::to_string(most) + ": '" + std::string(text) + "'");
    }
    return number;
}

}  // namespace

// --help and --version only set a flag and do not end the parse: "--help --port x" still throws
// for the port.
SayingsOptions parseSayingsOptions(std::span<const std::string_view> args) {
    SayingsOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view name = args[i];
        std::optional<std::string_view> inlineValue;
        // Only names starting with "--" are split, at the first '='. "--sayings=a=b" gives the
        // value "a=b", while "-h=1" stays whole and is reported as unknown.
        if (const auto equals = name.find('='); name.starts_with("--") && equals != name.npos) {
            inlineValue = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        // Taking the next argument moves i past it, so each option calls this at most once. An
        // inline value may be empty, as in "--host=", which is why the host and file options test
        // for that themselves.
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
            // Flags do not call value(), so an inline value has to be refused here; otherwise
            // "--help=no" would turn help on.
            if (inlineValue) {
                throw UsageError(std::string(name) + ": takes no value");
            }
            options.help = true;
        } else if (name == "--offensive") {
            if (inlineValue) {
                throw UsageError(std::string(name) + ": takes no value");
            }
            options.offensive = true;
        } else if (name == "--version") {
            if (inlineValue) {
                throw UsageError(std::string(name) + ": takes no value");
            }
            options.version = true;
        } else if (name == "--access-log") {
            const std::string_view file = value();
            if (file.empty()) {
                throw UsageError("--access-log: empty file name");
            }
            // The path copies the characters, so the options do not depend on args once this
            // returns.
            options.accessLog = file;
        } else if (name == "--tls-cert" || name == "--tls-key") {
            const std::string_view file = value();
            if (file.empty()) {
                throw UsageError(std::string(name) + ": empty file name");
            }
            (name == "--tls-cert" ? options.tlsCertificate : options.tlsKey) = file;
        } else if (name == "--max-connections") {
            options.maxConnections = parseCount<std::size_t>(name, value(), 1, 1'000'000);
        } else if (name == "--max-per-address") {
            options.maxPerAddress = parseCount<std::size_t>(name, value(), 1, 1'000'000);
        } else if (name == "--head-timeout") {
            options.headTimeoutSeconds = parseCount(name, value(), 1, 3600);
        } else if (name == "--idle-timeout") {
            options.idleTimeoutSeconds = parseCount(name, value(), 1, 86400);
        } else if (name == "--threads") {
            // 0 cannot be asked for: in the options it stands for one thread per processor, which
            // leaving --threads out gives.
            options.threads = parseCount<unsigned>(name, value(), 1, 256);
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
            // Each use is kept, in order; the same file named twice is listed twice.
            options.sayingsFiles.emplace_back(file);
        } else if (name == "--deck-key-file") {
            const std::string_view file = value();
            if (file.empty()) {
                throw UsageError("--deck-key-file: empty file name");
            }
            options.deckKeyFile = file;
        } else {
            // Quotes args[i] and not name, so the message shows the '=' part too. value() has not
            // run on this branch, so i still points at the argument.
            throw UsageError("unknown argument: '" + std::string(args[i]) + "'");
        }
    }
    // Checked after the loop because the two may come in either order. The test is true when
    // exactly one path is empty; both empty means plain HTTP.
    if (options.tlsCertificate.empty() != options.tlsKey.empty()) {
        throw UsageError("--tls-cert and --tls-key go together");
    }
    return options;
}

std::string sayingsUsage() {
    return "Usage: zorivel-sayings [--host HOST] [--port PORT] [--sayings FILE]... [OPTION]...\n"
           "Serves a saying at http://HOST:PORT/saying/ in the page layout Zorivel reads: a\n"
           "client that keeps its session cookie gets every saying once, in an order of its\n"
           "own, before any comes again; a client without cookies gets one at random.\n"
           "\n"
           "  --host HOST     address to listen on (default 127.0.0.1)\n"
           "  --port PORT     port to listen on; 0 picks a free one (default 8080)\n"
           "  --sayings FILE  collection to serve, in UTF-8 (default: the bundled collection);\n"
           "                  give it again to serve several collections together. Either\n"
           "                  lines of saying TAB author, '#' starting a comment line, or a\n"
           "                  fortune file: sayings between lines of a single '%', the last\n"
           "                  lines '-- Author' or '— Author' naming the author. FILE may be\n"
           "                  a directory of fortune files\n"
           "  --offensive            serve a directory's offensive fortune files too\n"
           "  --deck-key-file FILE   the key of the decks in the session cookies: 32\n"
           "                         hexadecimal digits in a file others cannot read;\n"
           "                         servers given the same key and collections continue\n"
           "                         each other's decks (default: a key made at start)\n"
           "  --access-log FILE      append one line per request to FILE\n"
           "  --tls-cert FILE        serve HTTPS with the certificate chain in FILE (PEM)\n"
           "  --tls-key FILE         and its private key in FILE (PEM); both are read again\n"
           "                         on SIGHUP\n"
           "  --max-connections N    connections open at once (default 16384); when full,\n"
           "                         the longest idle one is closed, or else the new one\n"
           "                         is answered 503\n"
           "  --max-per-address N    the same for one client address (default 4096);\n"
           "                         behind a proxy or a NAT that address is shared\n"
           "  --head-timeout SECS    time for a request to arrive in full, from the end\n"
           "                         of its request line (default 5); over HTTPS the TLS\n"
           "                         handshake too must end within it of the accept\n"
           "  --idle-timeout SECS    time a connection may wait for its next request,\n"
           "                         request line included (default 30)\n"
           "  --threads N            threads serving connections (default: one per\n"
           "                         processor the server may run on, at most 16)\n"
           "  -h, --help      show this help and exit\n"
           "  --version       show the version and exit\n"
           "\n"
           "Prints 'listening on http://HOST:PORT/saying/' when ready. Takes its listening\n"
           "socket from systemd when started by socket activation. SIGHUP reads the\n"
           "collections again (and reopens the access log); SIGINT or SIGTERM stops.\n";
}

// From /opt/z/bin, parent_path() gives /opt/z. The directory must come without a trailing slash,
// since for /opt/z/bin/ only the slash would go. ZORIVEL_INSTALLED_SAYINGS has to be relative: an
// absolute right-hand side of operator/ replaces the left.
std::filesystem::path bundledCollectionPath(const std::filesystem::path& executableDir) {
    return executableDir.parent_path() / ZORIVEL_INSTALLED_SAYINGS;
}

}  // namespace zorivel::sayings

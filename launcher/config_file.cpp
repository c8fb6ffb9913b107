/*
 * Finds the sayings address in the configuration files of the user and the system.
 * configuredSayingsUrl takes the candidate paths from configFiles, loads them in order with
 * readFile and passes each text to readConfig, stopping at the first file that yields an address.
 * A missing file and a file that sets no address both lead on to the next one. An unreadable file
 * or a bad line ends the search with ConfigError, even if a later file would have an address.
 */
#include "launcher/config_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zorivel::app {

namespace {

// Far more than a file of a few settings needs; a larger one is a mistake,
// not something to read into memory.
constexpr std::size_t kMaxConfigBytes = 64 * 1024;
constexpr char kConfigName[] = "/zorivel/zorivel.conf";

// The result points into the caller's text and lives no longer than it. A carriage return is not
// trimmed, so readConfig takes it off first.
std::string_view trimmed(std::string_view text) {
    const std::size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos)
        return {};
    const std::size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

bool isAbsolute(const char* path) {
    return path != nullptr && path[0] == '/';
}

[[noreturn]] void badLine(const std::string& file, std::size_t line, const std::string& why) {
    throw ConfigError(file + ":" + std::to_string(line) + ": " + why);
}

// The file's text, or nothing when there is no such file. Opened without
// waiting, so that a FIFO put there cannot hold the program up.
std::optional<std::string> readFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // ENOTDIR means that a parent in the path is not a directory, so the file cannot exist
        // either.
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        throw ConfigError("cannot read " + path + ": " + std::strerror(errno));
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // close may overwrite errno, so the reason is saved before it.
            const int why = errno;
            ::close(fd);
            throw ConfigError("cannot read " + path + ": " + std::strerror(why));
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
        // Checked after every chunk, so text outgrows the limit by at most one buffer; exactly
        // 65536 bytes still pass.
        if (text.size() > kMaxConfigBytes) {
            ::close(fd);
            throw ConfigError(path + ": larger than " + std::to_string(kMaxConfigBytes / 1024) +
                              " KiB; not a configuration file");
        }
    }
    ::close(fd);
    return text;
}

}  // namespace

std::vector<std::string> configFiles(const Environment& environment) {
    std::vector<std::string> files;
    if (const char* home = environment("XDG_CONFIG_HOME"); isAbsolute(home)) {
        files.push_back(home + std::string(kConfigName));
    } else if (const char* user = environment("HOME"); isAbsolute(user)) {
        // Also reached when XDG_CONFIG_HOME is empty or relative. HOME=/home/u gives
        // /home/u/.config/zorivel/zorivel.conf.
        files.push_back(user + std::string("/.config") + kConfigName);
    }
    const char* dirs = environment("XDG_CONFIG_DIRS");
    std::string_view list = dirs != nullptr && dirs[0] != '\0' ? dirs : "/etc/xdg";
    while (!list.empty()) {
        const std::size_t colon = list.find(':');
        const std::string dir(list.substr(0, colon));
        // Empty entries drop out below: "/a::/b" gives "/a", "" and "/b", and "" is not absolute.
        list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
        if (isAbsolute(dir.c_str()))
            files.push_back(dir + kConfigName);
    }
    return files;
}

std::optional<http::Url> readConfig(const std::string& file, std::string_view text) {
    std::optional<http::Url> url;
    std::size_t urlLine = 0;
    std::size_t number = 0;
    while (!text.empty()) {
        // Counted before blank lines and comments are skipped, so the number in a message matches
        // the line in an editor.
        ++number;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        line = trimmed(line);
        if (line.empty() || line.starts_with('#'))
            continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            badLine(file, number,
                    "not a setting of the form name=value: '" + std::string(line) + "'");
        const std::string name(trimmed(line.substr(0, equals)));
        const std::string_view value = trimmed(line.substr(equals + 1));
        if (name != "url")
            badLine(file, number, "unknown setting '" + name + "' (known: url)");
        if (url)
            badLine(file, number, "url set again (first on line " + std::to_string(urlLine) + ")");
        try {
            url = http::parseUrl(value);
        } catch (const std::exception& e) {
            // Rethrown as ConfigError, so a malformed address is reported with its file and line.
            badLine(file, number, std::string("url: ") + e.what());
        }
        urlLine = number;
    }
    return url;
}

std::optional<http::Url> configuredSayingsUrl(const Environment& environment) {
    for (const std::string& file : configFiles(environment)) {
        if (const std::optional<std::string> text = readFile(file)) {
            if (std::optional<http::Url> url = readConfig(file, *text))
                return url;
        }
    }
    return std::nullopt;
}

}  // namespace zorivel::app

/*
 * Builds access log lines and appends them to a file. format only adds a line to the caller's
 * string, so several can be gathered and written by one append. reopen opens the path again and
 * puts the result behind the same descriptor number, which lets the log be renamed away while the
 * server runs.
 */
#include "server/http/access_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

namespace zorivel::sayings::http {

namespace {

int openForAppending(const std::filesystem::path& path) {
    // O_APPEND puts each write at the file's current end, even after another process has written
    // to it or cut it short.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        throw AccessLogError("cannot open the access log " + path.string() + ": " +
                             std::strerror(errno));
    }
    return fd;
}

// Quotes and controls in what a client sent would break the line apart.
void appendSafely(std::string& line, std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // A quote becomes \x22 and a newline \x0a. The backslash is escaped too, so a client that
        // sends the text \x22 gets \x5cx22 and cannot imitate an escape. Bytes from 0x80 up pass
        // unchanged.
        if (byte < 0x20 || byte == 0x7F || c == '"' || c == '\\') {
            static constexpr char kHex[] = "0123456789abcdef";
            line += "\\x";
            line += kHex[byte >> 4];
            line += kHex[byte & 0xF];
        } else {
            line += c;
        }
    }
}

}  // namespace

AccessLog::AccessLog(std::filesystem::path file)
    : path_(std::move(file)), fd_(openForAppending(path_)) {}

AccessLog::~AccessLog() {
    ::close(fd_);
}

void AccessLog::format(std::string& lines, std::string_view client, std::string_view method,
                       std::string_view target, std::string_view version, unsigned status,
                       std::uint64_t bytes) {
    // The time is taken when the line is formatted, not when it is written, and in UTC to match
    // the fixed +0000.
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char when[40];
    std::strftime(when, sizeof when, "[%d/%b/%Y:%H:%M:%S +0000]", &utc);
    lines.append(client).append(" - - ").append(when).append(" \"");
    appendSafely(lines, method);
    lines += ' ';
    appendSafely(lines, target);
    lines += ' ';
    appendSafely(lines, version);
    lines.append("\" ").append(std::to_string(status)).append(" ").append(std::to_string(bytes));
    lines += '\n';
}

void AccessLog::append(std::string_view lines) {
    while (!lines.empty()) {
        const ssize_t written = ::write(fd_, lines.data(), lines.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;  // a full disk loses log lines, never answers
        }
        // A write may take only part of the data, so the loop goes on with the rest.
        lines.remove_prefix(static_cast<std::size_t>(written));
    }
}

void AccessLog::reopen() {
    // Opened before the old descriptor is touched: if this throws, logging continues to the old
    // file.
    const int fd = openForAppending(path_);
    // dup3 swaps the file in one step, so fd_ keeps its number and is not left closed in between.
    // The flag is given again because a duplicate does not inherit close-on-exec.
    const bool moved = ::dup3(fd, fd_, O_CLOEXEC) >= 0;
    // Saved now because close may overwrite errno.
    const int why = errno;
    ::close(fd);
    if (!moved) {
        throw AccessLogError("cannot reopen the access log " + path_.string() + ": " +
                             std::strerror(why));
    }
}

}  // namespace zorivel::sayings::http

#include "server/http/access_log.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

namespace zorivel::sayings::http {

namespace {

std::FILE* openForAppending(const std::filesystem::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "ae");
    if (file == nullptr) {
        throw AccessLogError("cannot open the access log " + path.string() + ": " +
                             std::strerror(errno));
    }
    return file;
}

// Quotes and controls in what a client sent would break the line apart.
void appendSafely(std::string& line, std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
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
    : path_(std::move(file)), file_(openForAppending(path_)) {}

AccessLog::~AccessLog() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

void AccessLog::write(std::string_view client, std::string_view method, std::string_view target,
                      std::string_view version, unsigned status, std::uint64_t bytes) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char when[40];
    std::strftime(when, sizeof when, "[%d/%b/%Y:%H:%M:%S +0000]", &utc);
    std::string line(client);
    line.append(" - - ").append(when).append(" \"");
    appendSafely(line, method);
    line += ' ';
    appendSafely(line, target);
    line += ' ';
    appendSafely(line, version);
    line.append("\" ").append(std::to_string(status)).append(" ").append(std::to_string(bytes));
    line += '\n';
    const std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);
}

void AccessLog::reopen() {
    std::FILE* file = openForAppending(path_);
    const std::lock_guard lock(mutex_);
    std::fclose(file_);
    file_ = file;
}

}  // namespace zorivel::sayings::http

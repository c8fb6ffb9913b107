#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string_view>

namespace zorivel::sayings::http {

class AccessLogError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One line per answered request, appended to a file in the common log
// format web servers write, so the usual tools read it:
//   127.0.0.1 - - [22/Dec/2026:06:41:32 +0000] "GET /saying/ HTTP/1.1" 200 612
// Any thread may write; lines never interleave.
class AccessLog {
public:
    explicit AccessLog(std::filesystem::path file);  // throws AccessLogError
    ~AccessLog();
    AccessLog(const AccessLog&) = delete;
    AccessLog& operator=(const AccessLog&) = delete;

    void write(std::string_view client, std::string_view method, std::string_view target,
               std::string_view version, unsigned status, std::uint64_t bytes);
    // Opens the file again by its name, for log rotation; keeps the old one
    // when that fails and throws.
    void reopen();

private:
    const std::filesystem::path path_;
    std::mutex mutex_;
    std::FILE* file_ = nullptr;
};

}  // namespace zorivel::sayings::http

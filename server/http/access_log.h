#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zorivel::sayings::http {

class AccessLogError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One line per answered request, appended to a file in the common log
// format web servers write, so the usual tools read it:
//   127.0.0.1 - - [22/Dec/2026:06:41:32 +0000] "GET /saying/ HTTP/1.1" 200 612
// Each serving thread gathers its lines in a buffer of its own and hands
// them in whole lines at once (append); the file is open with O_APPEND, so
// the threads' writes never interleave within a line and take no lock.
class AccessLog {
public:
    explicit AccessLog(std::filesystem::path file);  // throws AccessLogError
    ~AccessLog();
    AccessLog(const AccessLog&) = delete;
    AccessLog& operator=(const AccessLog&) = delete;

    // Adds one line to `lines`, a thread's own buffer.
    static void format(std::string& lines, std::string_view client, std::string_view method,
                       std::string_view target, std::string_view version, unsigned status,
                       std::uint64_t bytes);
    // Writes whole lines to the file, from any thread.
    void append(std::string_view lines);
    // Opens the file again by its name, for log rotation; keeps the old one
    // when that fails and throws. Writers go on meanwhile: the new file
    // takes the old one's descriptor in one step.
    void reopen();

private:
    const std::filesystem::path path_;
    const int fd_;
};

}  // namespace zorivel::sayings::http

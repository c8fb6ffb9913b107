/*
 * Replaces a file in one step by filling a temporary file beside it and renaming that over the
 * target. replaceFile picks the mode, writes through writeAll, sets the mode and syncs before the
 * rename, while TemporaryFile deletes the leftover on any failure in between. Errors leave through
 * fail, which takes the errno value as an argument because later calls may overwrite errno.
 */
#include "tools/skin-pack/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>

namespace zorivel::tools {
namespace {

[[noreturn]] void fail(const std::filesystem::path& target, int error) {
    throw std::runtime_error(target.string() + ": " +
                             std::error_code(error, std::generic_category()).message());
}

mode_t modeForNewFile() {
    // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives
    // 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Removes the temporary file unless it was renamed into place.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
    ~TemporaryFile() {
        if (!path_.empty()) {
            ::unlink(path_.c_str());
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const std::string& path() const { return path_; }
    void keep() { path_.clear(); }

private:
    std::string path_;
};

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        // write may take fewer bytes than offered; the rest goes in the next round.
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

void replaceFile(const std::filesystem::path& target, std::string_view data) {
    struct stat existing {};
    const mode_t mode =
        ::stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : modeForNewFile();

    std::string pattern = target.string() + ".XXXXXX";
    // mkstemp replaces the X's in place, so pattern holds the real name afterwards.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        fail(target, errno);
    }
    TemporaryFile temporary(pattern);
    // The sync comes before the rename, so the new name does not appear ahead of its data.
    const bool written = writeAll(fd, data) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    // Saved now because close may change errno.
    const int writeError = errno;
    if (::close(fd) != 0 && written) {
        fail(target, errno);
    }
    if (!written) {
        fail(target, writeError);
    }
    if (::rename(temporary.path().c_str(), target.c_str()) != 0) {
        fail(target, errno);
    }
    // The temporary name is gone after the rename, so the destructor has nothing to remove.
    temporary.keep();
}

}  // namespace zorivel::tools

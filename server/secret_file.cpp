/*
 * Reads a small file that holds a secret, checking its kind, mode and length before any content is
 * returned. The file is opened once, then examined and read through that descriptor, which an
 * owner object closes on return or throw. Each refusal leaves as a SecretFileError with a fault
 * code and a detail.
 */
#include "server/secret_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zorivel::sayings {
namespace {

// Closes the descriptor on every way out.
class OpenFile {
public:
    explicit OpenFile(int fd) : fd_(fd) {}
    ~OpenFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

[[noreturn]] void fail(SecretFileFault fault, const std::string& detail) {
    throw SecretFileError(fault, detail);
}

}  // namespace

std::string readSecretFile(const std::filesystem::path& file, std::size_t mostBytes) {
    // O_NONBLOCK: a FIFO put in the key's place must not hold the start.
    const OpenFile open(
        ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat status {};
    // A failed open skips the fstat, so errno still belongs to whichever call failed.
    if (open.fd() < 0 || ::fstat(open.fd(), &status) != 0) {
        fail(SecretFileFault::unreadable, std::strerror(errno));
    }
    if (!S_ISREG(status.st_mode)) {
        fail(SecretFileFault::notRegular, "not a regular file");
    }
    if ((status.st_mode & (S_IROTH | S_IWOTH)) != 0) {
        fail(SecretFileFault::openToOthers, "open to other users");
    }
    // The spare byte tells a file of exactly mostBytes from a longer one: with a limit of 32, got
    // reaches 33 only when there is more.
    std::string text(mostBytes + 1, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(open.fd(), text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            fail(SecretFileFault::unreadable, std::strerror(errno));
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    if (got > mostBytes) {
        fail(SecretFileFault::tooLong, "longer than " + std::to_string(mostBytes) + " bytes");
    }
    text.resize(got);
    return text;
}

}  // namespace zorivel::sayings

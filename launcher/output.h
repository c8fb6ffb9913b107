#pragma once

#include <string>
#include <string_view>

namespace zorivel::app {

// A standard stream as the terminal mode writes to it: each write whole,
// straight to the descriptor, and the first failure kept with its reason
// (a full disk, a closed descriptor, a pipe whose reader has gone), so the
// program never reports success for output that was lost.
class Output {
public:
    // closed: the descriptor was closed when the program started (see
    // takeClosedStandardDescriptors); every write then fails as it would
    // have, with EBADF.
    explicit Output(int fd, bool closed = false);

    // False once a write has failed; nothing more is written then.
    bool write(std::string_view text);
    bool failed() const { return !failure_.empty(); }
    // Why the write failed, as strerror words it.
    const std::string& failure() const { return failure_; }

private:
    int fd_;
    std::string failure_;
};

// Which of the descriptors 0, 1 and 2 were closed at start-up.
struct ClosedStandardDescriptors {
    bool input = false, output = false, errors = false;
};

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so
// that no file or socket the program opens later lands on it and gets the
// program's output. To be called first thing in main.
ClosedStandardDescriptors takeClosedStandardDescriptors();

}  // namespace zorivel::app

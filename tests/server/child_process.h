#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace zorivel::testing {

// A program run by a test, with its standard output and error on pipes.
// Every wait is bounded, so a program that hangs fails the test instead of
// stalling it; the destructor kills a child that is still running.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of standard output without its LF, or nothing when the
    // output ends or the limit passes first.
    std::optional<std::string> readLine(std::chrono::milliseconds limit);

    void sendSignal(int signal);
    pid_t pid() const { return pid_; }

    // The exit status, or nothing when the child did not end in time or was
    // ended by a signal.
    std::optional<int> waitForExit(std::chrono::milliseconds limit);

    // All of standard error; call after the child has ended.
    std::string readErrors();

private:
    pid_t pid_ = -1;
    int pidFd_ = -1;
    int out_ = -1;
    int err_ = -1;
    bool reaped_ = false;
    int status_ = 0;
    std::string outBuffer_;
};

}  // namespace zorivel::testing

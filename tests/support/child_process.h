#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zorivel::testing {

// A program run by a test or a benchmark, with its standard output and error
// captured on pipes. Every wait is bounded, so a program that hangs fails the
// test instead of stalling it; the destructor kills a child still running.
class ChildProcess {
public:
    struct Options {
        // "NAME=value" sets or overrides a variable of ours; a bare "NAME"
        // removes it.
        std::vector<std::string> environment;
        // The child's descriptor that gets the captured output pipe: its
        // standard output by default, or a descriptor of its own (its
        // standard output then goes to /dev/null).
        int outputFd = 1;
        // Standard error to /dev/null instead of a pipe.
        bool discardErrors = false;
        // The child's standard output: the capture pipe (kCapture), closed
        // (kClosed), or a descriptor of ours given to it, such as a pipe
        // whose reader has gone or /dev/full. Not the pipe only with
        // outputFd left at 1; out() is then empty.
        int standardOutput = kCapture;
    };
    static constexpr int kCapture = -1;
    static constexpr int kClosed = -2;

    explicit ChildProcess(const std::vector<std::string>& argv) : ChildProcess(argv, Options{}) {}
    ChildProcess(const std::vector<std::string>& argv, const Options& options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

    // The next line of output without its LF, or nothing when the output
    // ends or the limit passes first.
    std::optional<std::string> readLine(std::chrono::milliseconds limit);

    void sendSignal(int signal);
    void kill();

    // Waits at most `limit` for the child to end; false while it still runs.
    bool waitForEnd(std::chrono::milliseconds limit);
    // The exit status, or nothing when the child did not end in time or was
    // ended by a signal.
    std::optional<int> waitForExit(std::chrono::milliseconds limit);

    // After the child has ended:
    bool exitedNormally() const { return exited_; }
    int exitCode() const { return exitCode_; }
    int signal() const { return signal_; }
    std::size_t peakRssBytes() const { return peakRss_; }
    // Everything it wrote; whole once it has ended.
    std::string out() const;
    std::string err() const;
    // All of standard error, waiting a while for the pipe's end.
    std::string readErrors();
    // Waits at most `limit` for standard error to hold `text`; says whether
    // it came.
    bool waitForErrorText(const std::string& text, std::chrono::milliseconds limit);

private:
    void drain(int outFd, int errFd);

    pid_t pid_ = -1;
    int pidFd_ = -1;
    bool ended_ = false;
    bool exited_ = false;
    int exitCode_ = -1;
    int signal_ = 0;
    std::size_t peakRss_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string out_, err_;
    std::size_t lineStart_ = 0;  // where readLine goes on in out_
    bool outClosed_ = false, errClosed_ = false;
    std::thread reader_;  // drains both pipes until the child closes them
};

}  // namespace zorivel::testing

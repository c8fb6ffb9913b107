#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace zorivel::testing {

// A program run as a child process with its output captured, for tests that
// need the real binary: its exit, its output and its peak memory.
class ChildProcess {
public:
    // Starts argv[0] with the current environment plus `environment`
    // ("NAME=value" each, overriding).
    ChildProcess(const std::vector<std::string>& argv,
                 const std::vector<std::string>& environment = {});
    // Kills the child if it is still running.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    int pid() const { return pid_; }

    // Waits at most `limit` for the child to end; false when it is still running.
    bool waitForExit(std::chrono::milliseconds limit);
    void kill();

    // After the child has ended:
    bool exitedNormally() const { return exited_; }
    int exitCode() const { return exitCode_; }
    int signal() const { return signal_; }
    std::size_t peakRssBytes() const { return peakRss_; }
    // Everything it wrote, once it has ended.
    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }

private:
    void reap(int status, long maxRssKiB);

    int pid_ = -1;
    int pidFd_ = -1;
    bool ended_ = false;
    bool exited_ = false;
    int exitCode_ = -1;
    int signal_ = 0;
    std::size_t peakRss_ = 0;
    std::string out_, err_;
    std::thread reader_;  // drains both pipes until the child closes them
};

}  // namespace zorivel::testing

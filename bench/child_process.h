#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace zorivel::bench {

// A program started for a whole-process measurement.
struct ChildProcess {
    pid_t pid = -1;
    int report = -1;  // read end of the pipe the child writes to, if asked for
};

struct SpawnOptions {
    std::vector<std::string> extraEnvironment;  // "NAME=value", added to ours
    // The child's descriptor that gets the pipe's write end: 1 for its
    // stdout, another number for a descriptor of its own; -1 for no pipe.
    int reportFd = -1;
};

// Starts a program; its stdout and stderr go to /dev/null unless stdout is
// the pipe. Throws when it cannot be started.
ChildProcess spawn(const std::vector<std::string>& argv, const SpawnOptions& options = {});

// Reads what the child writes to its pipe up to the first line end or the
// pipe's close.
std::string readLine(int fd);

// Waits for the child; true when it ended with status 0.
bool waitSucceeded(pid_t pid);

double secondsSince(std::chrono::steady_clock::time_point start);

double median(std::vector<double> values);
double percentile(std::vector<double> values, double share);

}  // namespace zorivel::bench

/*
 * Measures a program's peak memory by running it as a traced child and reading /proc while the
 * kernel holds it at its exit. The parent loops over the child's stops: the first sets the tracing
 * options, the exit stop yields the peak, and other stops pass their signal on. The child is
 * resumed after each, until it has ended.
 */
#include "bench/exit_peak.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace zorivel::bench {

namespace {

// Reads errno, so call it directly after the call that failed.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

std::size_t highWaterKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // For "VmHWM:   5120 kB" stoul skips the blanks and stops at the unit, giving 5120.
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoul(line.substr(6));
    }
    throw std::runtime_error("no VmHWM for process " + std::to_string(pid));
}

}  // namespace

std::size_t exitPeakKiB(const std::vector<std::string>& argv, int expectedStatus) {
    // execv wants writable pointers ending in a null one. They point into copy, which must stay
    // unchanged until the exec.
    std::vector<std::string> copy = argv;
    std::vector<char*> args;
    for (std::string& a : copy)
        args.push_back(a.data());
    args.push_back(nullptr);
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0)
        fail("/dev/null");

    const pid_t pid = fork();
    if (pid < 0)
        fail("fork");
    if (pid == 0) {
        dup2(devNull, STDIN_FILENO);
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        // Traced, the child stops after its exec and again as it exits,
        // with its memory still in place.
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execv(args[0], args.data());
        // Reached only when execv fails. No exit stop has been seen then, so peak stays 0 and the
        // parent throws, even if 127 was expected.
        _exit(127);
    }
    ::close(devNull);

    int status = 0;
    std::size_t peak = 0;
    bool optionsSet = false;
    while (waitpid(pid, &status, 0) == pid) {
        if (WIFEXITED(status) || WIFSIGNALED(status))
            break;
        int forward = 0;
        if (!optionsSet) {
            // The stop after exec.
            ptrace(PTRACE_SETOPTIONS, pid, nullptr,
                   reinterpret_cast<void*>(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
            optionsSet = true;
        } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            // The event sits above the signal: SIGTRAP is 5 and PTRACE_EVENT_EXIT 6, so status >>
            // 8 is 0x605.
            peak = highWaterKiB(pid);
        } else {
            // Tracing holds the signal back; without forwarding it the program would never receive
            // it.
            forward = WSTOPSIG(status);
        }
        ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(forward)));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != expectedStatus || peak == 0)
        throw std::runtime_error(argv[0] + " failed while its peak was measured");
    return peak;
}

}  // namespace zorivel::bench

/*
 * Starts benchmark programs with their output discarded, reads what they report through an
 * optional pipe, and sums up timings. The caller of spawn() gets the process id to wait for and
 * the pipe's read end to close.
 */
#include "bench/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

extern char** environ;

namespace zorivel::bench {

ChildProcess spawn(const std::vector<std::string>& argv, const SpawnOptions& options) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        env.emplace_back(*e);
    for (const std::string& extra : options.extraEnvironment) {
        // The name keeps its "=", so "LANG=C" replaces an inherited LANG but leaves LANGUAGE
        // alone. Entries must have the form NAME=value.
        const std::string name = extra.substr(0, extra.find('=') + 1);
        std::erase_if(env, [&name](const std::string& e) { return e.rfind(name, 0) == 0; });
        env.push_back(extra);
    }
    // These pointers lead into the strings of env, which must not change until the child has been
    // started.
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (std::string& a : args)
        argp.push_back(a.data());
    argp.push_back(nullptr);

    int pipeFds[2] = {-1, -1};
    // Close-on-exec keeps the pipe's original descriptors out of the child; the copy made by dup2
    // stays open there.
    if (options.reportFd >= 0 && pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make a pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (options.reportFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], options.reportFd);
    ChildProcess child;
    const int rc = posix_spawn(&child.pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held the write end, a reader would never see the end of the pipe after the
    // child exits.
    if (options.reportFd >= 0)
        close(pipeFds[1]);
    if (rc != 0) {
        if (options.reportFd >= 0)
            close(pipeFds[0]);
        throw std::runtime_error("cannot start " + argv[0]);
    }
    child.report = pipeFds[0];
    return child;
}

std::string readLine(int fd) {
    std::string line;
    char c = 0;
    // Reads byte by byte so that nothing past the newline is taken; an end or error returns what
    // has come so far.
    while (read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

bool waitSucceeded(pid_t pid) {
    int status = 0;
    // A child killed by a signal counts as failed, like one with a non-zero status.
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double percentile(std::vector<double> values, double share) {
    if (values.empty())
        throw std::runtime_error("no values");
    std::sort(values.begin(), values.end());
    // Nearest rank, counted from 1: a share of 0.5 of 5 values gives 2.5, rounded up to 3, so
    // values[2]. The bounds keep a share of 0 at the smallest value.
    const auto at = static_cast<std::size_t>(std::ceil(share * static_cast<double>(values.size())));
    return values[std::min(values.size(), std::max<std::size_t>(at, 1)) - 1];
}

double median(std::vector<double> values) {
    if (values.empty())
        throw std::runtime_error("no values");
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace zorivel::bench

/*
 * Runs a program with its stdout and stderr captured through two pipes. The constructor forks the
 * child and starts a thread that empties both pipes into strings. waitForExit polls a pidfd,
 * collects the exit status and, through reap, joins that thread, so the strings are complete and
 * free of races only once it has returned true.
 */
#include "tests/robustness/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace zorivel::testing {

namespace {

// Both pipes are polled together, as a child blocked on a full stderr would never finish its
// stdout.
void drain(int outFd, int errFd, std::string& out, std::string& err) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A hang-up may set POLLHUP without POLLIN, so any event leads to a read, which
            // returns 0 at end of file.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buf[4096];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                // poll skips a negative descriptor and clears its revents, so the other pipe goes
                // on alone.
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment) {
    // Everything the child needs is built before fork: after it only
    // async-signal-safe calls are allowed.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool overridden = false;
        for (const std::string& extra : environment)
            overridden = overridden || extra.substr(0, extra.find('=')) == name;
        if (!overridden)
            env.push_back(entry);
    }
    env.insert(env.end(), environment.begin(), environment.end());
    std::vector<char*> envp, args;
    // These pointers lead into env's own strings, so env must be complete by now: growing it could
    // move them.
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argvCopy = argv;
    for (std::string& a : argvCopy)
        args.push_back(a.data());
    args.push_back(nullptr);

    int outPipe[2], errPipe[2];
    // Close-on-exec keeps the original pipe ends out of the new program; the dup2 copies do not
    // inherit the flag and stay open.
    if (pipe2(outPipe, O_CLOEXEC) < 0 || pipe2(errPipe, O_CLOEXEC) < 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid_ == 0) {
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        execve(args[0], args.data(), envp.data());
        // Reached only if execve fails, which the test then sees as exit code 127. Plain exit
        // would also flush stdio buffers copied from the parent.
        _exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    pidFd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    reader_ = std::thread(
        [this, outFd = outPipe[0], errFd = errPipe[0]] { drain(outFd, errFd, out_, err_); });
}

ChildProcess::~ChildProcess() {
    if (!ended_) {
        kill();
        waitForExit(std::chrono::milliseconds(10'000));
    }
    if (reader_.joinable())
        reader_.join();
    if (pidFd_ >= 0)
        ::close(pidFd_);
}

void ChildProcess::kill() {
    // Until it is waited for, the child keeps its pid, so the signal cannot reach an unrelated
    // process.
    if (!ended_)
        ::kill(pid_, SIGKILL);
}

bool ChildProcess::waitForExit(std::chrono::milliseconds limit) {
    if (ended_)
        return true;
    pollfd fd{pidFd_, POLLIN, 0};
    int n;
    do {
        n = poll(&fd, 1, static_cast<int>(limit.count()));
    } while (n < 0 && errno == EINTR);
    if (n <= 0)
        return false;
    int status = 0;
    rusage usage{};
    if (wait4(pid_, &status, 0, &usage) != pid_)
        return false;
    reap(status, usage.ru_maxrss);
    return true;
}

void ChildProcess::reap(int status, long maxRssKiB) {
    ended_ = true;
    exited_ = WIFEXITED(status);
    // A child ended by SIGKILL gives exited_ false, exitCode_ -1 and signal_ 9.
    exitCode_ = exited_ ? WEXITSTATUS(status) : -1;
    signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    peakRss_ = static_cast<std::size_t>(maxRssKiB) * 1024;
    // The child's end closes its side of the pipes, unless it left a
    // descendant holding them; its output is whole once they are drained.
    if (reader_.joinable())
        reader_.join();
}

}  // namespace zorivel::testing

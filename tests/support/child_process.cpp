/*
 * Starts a program with fork and execve, collects its output on a background thread and reports
 * how it ended. The constructor prepares descriptors, starts the child and hands the read ends of
 * both pipes to drain, which appends to out_ and err_ under mutex_ and signals changed_. The
 * reading methods wait on changed_ for text or for a closed flag. waitForEnd reaps the child and
 * fills in the exit fields, which mutex_ does not guard, so the calls that set or read them belong
 * on one thread.
 */
#include "tests/support/child_process.h"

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

// Without an '=', find gives npos and substr returns the whole entry, so a bare "NAME" compares
// equal to "NAME=value".
std::string nameOf(const std::string& entry) {
    return entry.substr(0, entry.find('='));
}

// Drops each inherited entry that a change names, then appends the changes that have a value. With
// A=0, B=2 and C=3 inherited, the changes "A=1" and "B" give C=3, A=1.
std::vector<std::string> childEnvironment(const std::vector<std::string>& changes) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        bool changed = false;
        for (const std::string& change : changes)
            changed = changed || nameOf(change) == nameOf(entry);
        if (!changed)
            env.push_back(entry);
    }
    for (const std::string& change : changes)
        if (change.find('=') != std::string::npos)
            env.push_back(change);
    return env;
}

[[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Options& options) {
    if (argv.empty())
        throw std::invalid_argument("ChildProcess: no program");
    // Everything the child needs is built before fork: after it only
    // async-signal-safe calls are allowed.
    std::vector<std::string> env = childEnvironment(options.environment);
    // execve takes pointers to non-const char, hence a copy. The pointers collected below stay
    // valid only while env and argvCopy are left unmodified.
    std::vector<std::string> argvCopy = argv;
    std::vector<char*> envp, args;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    for (std::string& a : argvCopy)
        args.push_back(a.data());
    args.push_back(nullptr);

    int outPipe[2], errPipe[2];
    // Close-on-exec keeps these originals out of the new program. A dup2 copy lacks the flag, so
    // the descriptors set up in the child survive execve.
    if (pipe2(outPipe, O_CLOEXEC) < 0 || pipe2(errPipe, O_CLOEXEC) < 0)
        fail("pipe");
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0)
        fail("/dev/null");
    pid_ = fork();
    if (pid_ < 0)
        fail("fork");
    if (pid_ == 0) {
        dup2(devNull, STDIN_FILENO);
        if (options.outputFd != STDOUT_FILENO)
            dup2(devNull, STDOUT_FILENO);
        if (options.standardOutput == kCapture)
            dup2(outPipe[1], options.outputFd);
        else if (options.standardOutput == kClosed)
            ::close(STDOUT_FILENO);
        else
            dup2(options.standardOutput, STDOUT_FILENO);
        // With errors discarded, no write end of errPipe outlives execve, so drain soon sees its
        // end and err_ stays empty.
        dup2(options.discardErrors ? devNull : errPipe[1], STDERR_FILENO);
        execve(args[0], args.data(), envp.data());
        // Reached only if execve fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent, which then sees exit code 127.
        _exit(127);
    }
    ::close(devNull);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // Through syscall(): the C library header of this release lacks C linkage for C++.
    pidFd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (pidFd_ < 0)
        fail("pidfd_open");
    // Started after the parent has closed its write ends; while one stayed open here, drain would
    // never read end of file.
    reader_ = std::thread([this, outFd = outPipe[0], errFd = errPipe[0]] { drain(outFd, errFd); });
}

ChildProcess::~ChildProcess() {
    if (!ended_) {
        kill();
        waitForEnd(std::chrono::milliseconds(10'000));
    }
    // The thread uses this object's members, so it must finish before they are destroyed.
    if (reader_.joinable())
        reader_.join();
    if (pidFd_ >= 0)
        ::close(pidFd_);
}

void ChildProcess::drain(int outFd, int errFd) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[2] = {&out_, &err_};
    bool* closed[2] = {&outClosed_, &errClosed_};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // poll ignores a negative descriptor. Any event leads to a read, since a hang-up can
            // arrive without POLLIN and only read then shows the end.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buf[4096];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            // Taken after the read, so the lock is held just for the append or the close.
            const std::lock_guard lock(mutex_);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                *closed[i] = true;
                --open;
            }
            changed_.notify_all();
        }
    }
    const std::lock_guard lock(mutex_);
    // Also reached when poll fails, so that waiters do not sit out their limits.
    outClosed_ = errClosed_ = true;
    changed_.notify_all();
}

// Text stays in out_; only lineStart_ moves. For "ab\ncd" the first call finds end at 2, returns
// "ab" and sets lineStart_ to 3. The next waits, and "cd" is not returned unless an LF follows it.
std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    std::size_t end = std::string::npos;
    changed_.wait_for(lock, limit, [&] {
        end = out_.find('\n', lineStart_);
        return end != std::string::npos || outClosed_;
    });
    if (end == std::string::npos)
        return std::nullopt;
    std::string line = out_.substr(lineStart_, end - lineStart_);
    lineStart_ = end + 1;
    return line;
}

void ChildProcess::sendSignal(int signal) {
    // Once reaped, the pid may belong to another process, so nothing is sent after ended_ is set.
    if (!ended_)
        ::kill(pid_, signal);
}

void ChildProcess::kill() {
    sendSignal(SIGKILL);
}

bool ChildProcess::waitForEnd(std::chrono::milliseconds limit) {
    if (ended_)
        return true;
    // A pidfd becomes readable when its process terminates, which allows a wait with a limit,
    // unlike a plain wait4.
    pollfd fd{pidFd_, POLLIN, 0};
    int n;
    do {
        n = poll(&fd, 1, static_cast<int>(limit.count()));
    } while (n < 0 && errno == EINTR);
    if (n <= 0)
        return false;
    int status = 0;
    rusage usage{};
    // Reaps the child and fetches its resource usage in one call.
    if (wait4(pid_, &status, 0, &usage) != pid_)
        return false;
    ended_ = true;
    exited_ = WIFEXITED(status);
    // An exit with status 3 gives exitCode_ 3 and signal_ 0; death by SIGKILL gives -1 and 9.
    exitCode_ = exited_ ? WEXITSTATUS(status) : -1;
    signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // Linux reports ru_maxrss in kilobytes: 2048 becomes 2097152 bytes.
    peakRss_ = static_cast<std::size_t>(usage.ru_maxrss) * 1024;
    // Its output is whole once the pipes are drained; a descendant that
    // still holds them is not waited for long.
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return outClosed_ && errClosed_; });
    return true;
}

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds limit) {
    if (!waitForEnd(limit) || !exited_)
        return std::nullopt;
    return exitCode_;
}

std::string ChildProcess::out() const {
    const std::lock_guard lock(mutex_);
    return out_;
}

std::string ChildProcess::err() const {
    const std::lock_guard lock(mutex_);
    return err_;
}

std::string ChildProcess::readErrors() {
    std::unique_lock lock(mutex_);
    // The child's end closes its side of the pipe, unless it left a
    // descendant holding it.
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return errClosed_; });
    return err_;
}

bool ChildProcess::waitForErrorText(const std::string& text, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // The wait also succeeds when the pipe closes, so the text is looked for again, still under
    // the lock.
    return changed_.wait_for(lock, limit, [&] {
        return err_.find(text) != std::string::npos || errClosed_;
    }) && err_.find(text) != std::string::npos;
}

}  // namespace zorivel::testing

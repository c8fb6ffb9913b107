/*
 * Runs a program with its output and error on pipes and watches its end through a process
 * descriptor, so that output and exit can both be awaited by one poll with a deadline. Standard
 * output is gathered in a buffer that lasts between calls, while standard error is read in one go
 * up to its end. The child is reaped once, and its status is kept for later questions.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace zorivel::testing {

namespace {

// Reads errno, so it must come straight after the call it judges.
void check(bool ok, const char* what) {
    if (!ok) {
        throw std::system_error(errno, std::generic_category(), what);
    }
}

// What is left is cut to whole milliseconds, so a deadline passed by less than one still gets a
// poll that returns at once. A hang-up counts as readable too; the read that follows then reports
// the end.
bool waitReadable(int fd, std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) {
        return false;
    }
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, static_cast<int>(left.count())) > 0;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
    int outPipe[2];
    int errPipe[2];
    // Close-on-exec keeps the original pipe ends out of the child, whose dup2 copies stay open.
    // The parent closes its own write ends after the spawn, or a read here would never see the end
    // of output.
    check(::pipe2(outPipe, O_CLOEXEC) == 0, "pipe");
    check(::pipe2(errPipe, O_CLOEXEC) == 0, "pipe");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);

    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    // posix_spawn returns its error number instead of setting errno, so check() does not fit here.
    const int spawned = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    out_ = outPipe[0];
    err_ = errPipe[0];
    if (spawned != 0) {
        throw std::system_error(spawned, std::generic_category(), "posix_spawn " + argv[0]);
    }
    // Through syscall(): the C library header of this release lacks C linkage for C++.
    pidFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    check(pidFd_ >= 0, "pidfd_open");
}

ChildProcess::~ChildProcess() {
    // Once reaped, the number may belong to another process, so it must not be killed.
    if (!reaped_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    for (const int fd : {pidFd_, out_, err_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // The buffer is searched before the pipe, as one read may bring several lines: after
        // "a\nb" the call returns "a" and keeps "b".
        if (const auto end = outBuffer_.find('\n'); end != std::string::npos) {
            std::string line = outBuffer_.substr(0, end);
            outBuffer_.erase(0, end + 1);
            return line;
        }
        if (!waitReadable(out_, deadline)) {
            return std::nullopt;
        }
        char buffer[4096];
        const ssize_t got = ::read(out_, buffer, sizeof buffer);
        if (got <= 0) {
            return std::nullopt;
        }
        outBuffer_.append(buffer, static_cast<std::size_t>(got));
    }
}

void ChildProcess::sendSignal(int signal) {
    ::kill(pid_, signal);
}

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds limit) {
    if (!reaped_) {
        if (!waitReadable(pidFd_, std::chrono::steady_clock::now() + limit)) {
            return std::nullopt;
        }
        // A readable process descriptor means the child has ended, so this does not block.
        check(::waitpid(pid_, &status_, 0) == pid_, "waitpid");
        reaped_ = true;
    }
    if (!WIFEXITED(status_)) {
        return std::nullopt;
    }
    return WEXITSTATUS(status_);
}

std::string ChildProcess::readErrors() {
    std::string errors;
    char buffer[4096];
    // The ten seconds apply to each read, not to the whole.
    while (waitReadable(err_, std::chrono::steady_clock::now() + std::chrono::seconds(10))) {
        const ssize_t got = ::read(err_, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        errors.append(buffer, static_cast<std::size_t>(got));
    }
    return errors;
}

}  // namespace zorivel::testing

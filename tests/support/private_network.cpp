/*
 * Forks a child that moves into new network and mount namespaces, runs the body there and sends
 * the outcome back through a pipe. The first byte sent tells a failed set-up from a report. The
 * parent reads until end of file or the deadline, kills a child that overran and reaps it before
 * it returns. Because the namespaces are entered only after the fork, the calling process stays in
 * its own network.
 */
#include "tests/support/private_network.h"

#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace zorivel::testing {

namespace {

using Clock = std::chrono::steady_clock;

// The first byte of what the child writes back says what the rest is.
constexpr char kUnavailable = 'U';
constexpr char kReport = 'R';

// Reads errno, so it must be called before anything else can change it.
std::string systemError(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// A write may take only part of the bytes, so the rest is sent in further rounds. On an error it
// gives up silently.
void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// The namespaces and their set-up, in the child; why it failed, if it did.
std::optional<std::string> enterPrivateNetwork(std::string_view hosts) {
    if (unshare(CLONE_NEWNET | CLONE_NEWNS) < 0)
        return systemError(
            "cannot make a network namespace here (needs root or CAP_SYS_ADMIN): "
            "unshare");
    // Mounts made here must not reach the machine's own /etc.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) < 0)
        return systemError("cannot make the mounts private: mount");
    // A writable array, because mkstemp puts the chosen name in place of the X's.
    char path[] = "/tmp/zorivel-hosts-XXXXXX";
    const int file = mkstemp(path);
    if (file < 0)
        return systemError("cannot write a hosts file: mkstemp");
    writeAll(file, hosts);
    ::close(file);
    const bool bound = mount(path, "/etc/hosts", nullptr, MS_BIND, nullptr) == 0;
    // Worded before unlink, which could overwrite errno.
    const std::string bindError = bound ? "" : systemError("cannot mount the hosts file: mount");
    unlink(path);  // the mount holds the file
    if (!bound)
        return bindError;

    // A new network namespace starts with its loopback interface down. The socket is only a handle
    // for the ioctls; nothing is sent through it.
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq lo{};
    std::strncpy(lo.ifr_name, "lo", IFNAMSIZ - 1);
    // The current flags are read first so that IFF_UP is added to them and the others stay. The
    // chain stops at the first failure, leaving its errno for the message.
    const bool up = s >= 0 && ioctl(s, SIOCGIFFLAGS, &lo) == 0 &&
                    (lo.ifr_flags = static_cast<short>(lo.ifr_flags | IFF_UP),
                     ioctl(s, SIOCSIFFLAGS, &lo) == 0);
    const std::string upError = up ? "" : systemError("cannot bring up loopback: ioctl");
    if (s >= 0)
        ::close(s);
    if (!up)
        return upError;
    return std::nullopt;
}

[[noreturn]] void runChild(int out, std::string_view hosts,
                           const std::function<std::string()>& body) {
    if (const auto why = enterPrivateNetwork(hosts)) {
        writeAll(out, kUnavailable + *why);
        // _exit, because the child is a copy of the caller: exit would run the caller's exit
        // handlers and flush its buffered output a second time.
        _exit(0);
    }
    std::string report;
    // An exception that got past here would unwind into the child's copy of the caller's stack, so
    // it is turned into a report.
    try {
        report = body();
    } catch (const std::exception& e) {
        report = std::string("the check threw: ") + e.what();
    } catch (...) {
        report = "the check threw something unknown";
    }
    writeAll(out, kReport + report);
    ::close(out);
    _exit(0);
}

}  // namespace

PrivateNetworkRun runInPrivateNetwork(std::string_view hosts,
                                      const std::function<std::string()>& body,
                                      std::chrono::milliseconds limit) {
    int pipeFds[2];
    // With O_CLOEXEC a program that the body executes does not keep the write end open, which
    // would hold back the end of file.
    if (pipe2(pipeFds, O_CLOEXEC) < 0)
        return {systemError("pipe"), ""};
    const pid_t child = fork();
    if (child < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return {systemError("fork"), ""};
    }
    if (child == 0) {
        ::close(pipeFds[0]);
        runChild(pipeFds[1], hosts, body);
    }
    ::close(pipeFds[1]);

    std::string received;
    bool ended = false;
    const auto deadline = Clock::now() + limit;
    while (!ended) {
        // Worked out anew each round, so that many small pieces cannot stretch the limit. Rounding
        // up turns 0.4 ms left into a wait of 1 ms instead of giving up early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            break;
        pollfd in{pipeFds[0], POLLIN, 0};
        const int n = poll(&in, 1, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        char buffer[4096];
        const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // A read of 0 means that the write end is closed everywhere, the parent's copy included; a
        // read error also ends the loop.
        if (got <= 0)
            ended = true;
        else
            received.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipeFds[0]);
    if (!ended)
        ::kill(child, SIGKILL);
    int status = 0;
    // Reaps the child on every path, killed or not, so that no zombie stays behind.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }

    // An overrun outranks whatever part of a report had already arrived.
    if (!ended)
        return {std::nullopt,
                "the check did not end within " + std::to_string(limit.count()) + " ms"};
    // Even an empty report arrives as the single byte 'R', so nothing at all means that the child
    // ended before it could write.
    if (received.empty()) {
        if (WIFSIGNALED(status))
            return {std::nullopt, "the check died of signal " + std::to_string(WTERMSIG(status))};
        return {std::nullopt, "the check ended without a report"};
    }
    if (received[0] == kUnavailable)
        return {received.substr(1), ""};
    return {std::nullopt, received.substr(1)};
}

}  // namespace zorivel::testing

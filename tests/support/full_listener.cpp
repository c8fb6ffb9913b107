/*
 * Sets up a TCP listener whose accept queue is filled by a connection of its own, and reads kernel
 * tables under /proc to tell whether clients are stuck at it. The constructor binds, listens and
 * then connects to itself; nothing here accepts, so the queue stays full until the destructor
 * closes both sockets. The two queries keep no state between calls: each opens its table anew, one
 * looking for this listener's port, the other reading a counter of the whole network namespace.
 */
#include "tests/support/full_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zorivel::testing {

FullListener::FullListener(const std::string& address, std::uint16_t port)
    : ipv6_(address.find(':') != std::string::npos), address_(address) {
    // Large enough for either family, so the same buffer serves bind, getsockname and the connect
    // at the end.
    sockaddr_storage storage{};
    socklen_t len = 0;
    if (ipv6_) {
        auto& a = reinterpret_cast<sockaddr_in6&>(storage);
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(port);
        len = sizeof a;
        if (inet_pton(AF_INET6, address.c_str(), &a.sin6_addr) != 1)
            throw std::invalid_argument("full listener: not an IPv6 address: " + address);
    } else {
        auto& a = reinterpret_cast<sockaddr_in&>(storage);
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        len = sizeof a;
        if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1)
            throw std::invalid_argument("full listener: not an IPv4 address: " + address);
    }
    auto* addr = reinterpret_cast<sockaddr*>(&storage);
    listenFd_ = socket(addr->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    if (listenFd_ >= 0)
        setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // getsockname writes the bound address back into storage, so a requested port of 0 becomes the
    // port the kernel chose, which the filler then dials.
    if (listenFd_ < 0 || bind(listenFd_, addr, len) < 0 || listen(listenFd_, 0) < 0 ||
        getsockname(listenFd_, addr, &len) < 0) {
        // Taken before close, which may change errno.
        const std::string why = std::strerror(errno);
        if (listenFd_ >= 0)
            ::close(listenFd_);
        throw std::runtime_error("full listener on " + address + ": " + why);
    }
    port_ = ntohs(ipv6_ ? reinterpret_cast<sockaddr_in6&>(storage).sin6_port
                        : reinterpret_cast<sockaddr_in&>(storage).sin_port);
    // A backlog of 0 still queues one connection: this one fills the queue.
    filler_ = socket(addr->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    connect(filler_, addr, len);
}

FullListener::~FullListener() {
    ::close(filler_);
    ::close(listenFd_);
}

std::string FullListener::url() const {
    const std::string host = ipv6_ ? "[" + address_ + "]" : address_;
    return "http://" + host + ":" + std::to_string(port_) + "/saying/";
}

bool FullListener::someoneConnecting() const {
    std::ifstream table(ipv6_ ? "/proc/net/tcp6" : "/proc/net/tcp");
    // The table shows ports as four upper-case hex digits, so 8080 is looked for as ":1F90"; with
    // the terminating null that takes 6 of the 8 bytes.
    char port[8];
    std::snprintf(port, sizeof port, ":%04X", port_);
    std::string line;
    while (std::getline(table, line)) {
        // sl local_address rem_address st ...: state 02 is SYN_SENT.
        std::istringstream fields(line);
        std::string sl, local, remote, state;
        fields >> sl >> local >> remote >> state;
        if (remote.ends_with(port) && state == "02")
            return true;
    }
    return false;
}

std::uint64_t FullListener::attemptsDropped() {
    // Two "TcpExt:" lines: the counters' names, then their values.
    std::ifstream table("/proc/net/netstat");
    std::string names, values;
    while (std::getline(table, names)) {
        if (!names.starts_with("TcpExt:"))
            continue;
        if (!std::getline(table, values))
            break;
        std::istringstream nameFields(names), valueFields(values);
        std::string name, value;
        // Both lines are walked in step, so a value belongs to the name at the same position; the
        // leading "TcpExt:" of each pairs off first.
        while (nameFields >> name && valueFields >> value) {
            if (name == "ListenDrops")
                return std::stoull(value);
        }
    }
    throw std::runtime_error("/proc/net/netstat has no ListenDrops counter");
}

}  // namespace zorivel::testing

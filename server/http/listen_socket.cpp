/*
 * Makes, adopts and names listening TCP sockets. A host and port are resolved and bound either to
 * a single socket or, by way of a first trial socket, to a group that shares the address; a socket
 * inherited from systemd is checked instead of made. The descriptors returned are non-blocking and
 * belong to the caller, and a failure to get one is thrown as ListenError, with descriptors opened
 * on the way closed first.
 */
#include "server/http/listen_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace zorivel::sayings::http {

namespace {

constexpr int kFirstSystemdFd = 3;

// A colon in the host means an IPv6 address, which needs brackets to keep its own colons apart
// from the port's: "::1" becomes "[::1]".
std::string urlHost(const std::string& host) {
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

// Tells an unset variable (nothing) from one that is not wholly a number (-1). "12x" gives -1,
// which matches neither this process's id nor a count of one.
std::optional<long> environmentNumber(const char* name) {
    const char* text = std::getenv(name);
    if (text == nullptr) {
        return std::nullopt;
    }
    const std::string_view value(text);
    long number = -1;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (value.empty() || error != std::errc() || end != value.data() + value.size()) {
        return -1;
    }
    return number;
}

}  // namespace

namespace {

// Returns -1 on failure with the reason in `cause`, taken from errno before the close can change
// it. `cause` is left alone on success.
int listenOn(const sockaddr* address, socklen_t size, bool shared, int& cause) {
    const int fd = ::socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        cause = errno;
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Must be set before bind, and on each socket of the group, or the kernel refuses the second
    // bind to the same address.
    if (shared) {
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    }
    if (::bind(fd, address, size) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        cause = errno;
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::vector<int> openListenGroup(const std::string& host, int port, unsigned count) {
    // The trial socket settles the address for the whole group: with port 0 the kernel picks a
    // free port here, and getsockname reads it back so that each member binds to that same port.
    // It lacks SO_REUSEPORT, so it has to be closed before the members bind.
    const int probe = openListenSocket(host, port);
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    const int known = ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(probe);
    const std::string where = urlHost(host) + ':' + std::to_string(port);
    if (known != 0) {
        throw ListenError("cannot listen on " + where + ": " + std::strerror(errno));
    }
    std::vector<int> group;
    int cause = 0;
    for (unsigned i = 0; i < count; ++i) {
        const int fd = listenOn(reinterpret_cast<const sockaddr*>(&address), size, true, cause);
        if (fd < 0) {
            // The group is had whole or not at all: if the third socket fails, the two before it
            // are closed.
            for (const int open : group) {
                ::close(open);
            }
            throw ListenError("cannot listen on " + where + ": " + std::strerror(cause));
        }
        group.push_back(fd);
    }
    return group;
}

int openListenSocket(const std::string& host, int port) {
    const std::string where = urlHost(host) + ':' + std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int status =
            ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
        status != 0) {
        throw ListenError("cannot listen on " + where + ": " + ::gai_strerror(status));
    }
    int cause = 0;
    int fd = -1;
    // A name may resolve to several addresses, say one IPv6 and one IPv4. They are tried in the
    // resolver's order and the first that binds and listens ends the loop, so the server listens
    // on that one only.
    for (const addrinfo* at = found; at != nullptr && fd < 0; at = at->ai_next) {
        fd = ::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                      at->ai_protocol);
        if (fd < 0) {
            cause = errno;
            continue;
        }
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(fd, at->ai_addr, at->ai_addrlen) != 0 || ::listen(fd, SOMAXCONN) != 0) {
            cause = errno;
            ::close(fd);
            // Back to -1, or the loop would stop here and return a closed descriptor.
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    // With several addresses tried, the message gives the reason of the last failure.
    if (fd < 0) {
        throw ListenError("cannot listen on " + where + ": " + std::strerror(cause));
    }
    return fd;
}

std::optional<int> socketFromSystemd() {
    // Both are read into numbers before the variables are cleared, which happens even when they
    // name another process. Clearing changes the environment of the whole process, so no other
    // thread may be using it meanwhile.
    const auto pid = environmentNumber("LISTEN_PID");
    const auto count = environmentNumber("LISTEN_FDS");
    ::unsetenv("LISTEN_PID");
    ::unsetenv("LISTEN_FDS");
    ::unsetenv("LISTEN_FDNAMES");
    if (!pid || !count || *pid != ::getpid()) {
        return std::nullopt;
    }
    if (*count != 1) {
        throw ListenError("systemd handed in " + std::to_string(*count) +
                          " sockets; the server takes exactly one");
    }
    const int fd = kFirstSystemdFd;
    int type = 0;
    int listening = 0;
    socklen_t size = sizeof type;
    // The call fails on a descriptor that is no socket, so that case ends in the same refusal as a
    // datagram socket.
    const bool stream =
        ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_STREAM;
    // getsockopt writes the size it filled back into this variable, so it is set anew for the next
    // call.
    size = sizeof listening;
    if (!stream || ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 ||
        listening == 0) {
        throw ListenError("the socket systemd handed in is not a listening stream socket");
    }
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

std::string listeningAddress(int fd) {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        return "?";
    }
    char text[INET6_ADDRSTRLEN] = "?";
    // A socket of a family other than IPv6 is read as IPv4. Ports are stored in network byte
    // order, hence ntohs.
    if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        return "[" + std::string(text) + "]:" + std::to_string(ntohs(v6.sin6_port));
    }
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    return std::string(text) + ':' + std::to_string(ntohs(v4.sin_port));
}

}  // namespace zorivel::sayings::http

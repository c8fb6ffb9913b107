#include "tests/support/loopback_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>

namespace zorivel::testing {

int connectLoopback(int port, const char* from) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    // Only the source address is fixed; the port stays 0, so the kernel picks one.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::vector<int> freeLoopbackPorts(std::size_t count) {
    std::vector<int> held;
    std::vector<int> ports;
    for (std::size_t i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        const bool bound =
            fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
        if (fd >= 0) {
            held.push_back(fd);
        }
        // A failed probe still takes its place as -1, so the result has exactly count entries and
        // the caller can spot the gap.
        ports.push_back(bound ? ntohs(address.sin_port) : -1);
    }
    for (const int fd : held) {
        ::close(fd);
    }
    return ports;
}

bool readSayingAnswer(int fd) {
    std::string bytes;
    // Searches all bytes so far, because the closing tag may be split between two reads.
    while (bytes.find("</html>\n") == std::string::npos) {
        pollfd entry{fd, POLLIN, 0};
        char buffer[4096];
        // The 20 s start afresh with each wait for more bytes.
        if (::poll(&entry, 1, 20'000) <= 0) {
            return false;
        }
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            return false;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes.starts_with("HTTP/1.1 200 OK\r\n");
}

std::size_t processStatusKib(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // The colon makes the whole field name match. For "VmRSS:    5120 kB" stoul skips the
        // blanks, stops at the unit and gives 5120.
        if (line.starts_with(field + ":")) {
            return std::stoul(line.substr(field.size() + 1));
        }
    }
    return 0;
}

}  // namespace zorivel::testing

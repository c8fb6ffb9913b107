#include "tests/support/full_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace zorivel::testing {

FullListener::FullListener() {
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(listenFd_, 0);
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // A backlog of 0 still queues one connection: this one fills the queue.
    filler_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    connect(filler_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
}

FullListener::~FullListener() {
    ::close(filler_);
    ::close(listenFd_);
}

std::string FullListener::url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/saying/";
}

bool FullListener::someoneConnecting() const {
    std::ifstream table("/proc/net/tcp");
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

}  // namespace zorivel::testing

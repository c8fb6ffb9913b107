#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace zorivel::sayings {

// The listening socket cannot be had; the message says why.
class ListenError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A TCP socket bound to host (a name or an address) and port (0: any free
// one) and listening, non-blocking. SO_REUSEADDR only: a second server on a
// busy port fails instead of sharing its requests.
int openListenSocket(const std::string& host, int port);

// The socket systemd hands in by socket activation, read as sd_listen_fds(3)
// reads it: LISTEN_PID names this process and LISTEN_FDS counts the sockets
// from descriptor 3 on. Nothing when none was handed in; throws ListenError
// when the hand-over is not one listening stream socket. Clears both
// variables so that no child takes them for its own.
std::optional<int> socketFromSystemd();

// The address the socket listens on, as a URL's host and port:
// "127.0.0.1:8080", "[::1]:8080".
std::string listeningAddress(int fd);

}  // namespace zorivel::sayings

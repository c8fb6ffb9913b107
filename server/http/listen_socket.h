#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zorivel::sayings::http {

// The listening socket cannot be had; the message says why.
class ListenError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A TCP socket bound to host (a name or an address) and port (0: any free
// one) and listening, non-blocking. SO_REUSEADDR only: a second server on a
// busy port fails instead of sharing its requests.
int openListenSocket(const std::string& host, int port);

// `count` sockets listening on host and port (0: any free one) as one
// SO_REUSEPORT group, so that each serving thread accepts on its own and the
// kernel deals the new connections among them. The address is first bound
// alone, so that a port another program (or another server) holds is
// refused as openListenSocket refuses it rather than shared.
std::vector<int> openListenGroup(const std::string& host, int port, unsigned count);

// The socket systemd hands in by socket activation, read as sd_listen_fds(3)
// reads it: LISTEN_PID names this process and LISTEN_FDS counts the sockets
// from descriptor 3 on. Nothing when none was handed in; throws ListenError
// when the hand-over is not one listening stream socket. Clears both
// variables so that no child takes them for its own.
std::optional<int> socketFromSystemd();

// The address the socket listens on, as a URL's host and port:
// "127.0.0.1:8080", "[::1]:8080".
std::string listeningAddress(int fd);

}  // namespace zorivel::sayings::http

#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace zorivel::testing {

// A blocking TCP connection to 127.0.0.1:port from the loopback address
// `from` (any of 127.0.0.0/8, so that many connections need not share one
// client address); -1 when it cannot be made.
int connectLoopback(int port, const char* from = "127.0.0.1");

// Loopback ports nothing listens on right now, all different, for a program
// that must be told its ports in advance: each is held bound until all are
// found, so that no two calls of the search hand out the same one.
std::vector<int> freeLoopbackPorts(std::size_t count);

// Reads one whole sayings page answer from fd, waiting at most 20 s; true
// when it came and is a 200.
bool readSayingAnswer(int fd);

// A field of /proc/PID/status in KiB ("VmRSS", "VmHWM"), or 0.
std::size_t processStatusKib(pid_t pid, const std::string& field);

}  // namespace zorivel::testing

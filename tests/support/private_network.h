#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zorivel::testing {

// What became of a run in a private network.
struct PrivateNetworkRun {
    // Why no private network could be made here; the body did not run.
    std::optional<std::string> unavailable;
    // What the body returned, or what went wrong with it (it threw, crashed
    // or outlived its limit).
    std::string report;
};

// Runs body in a child process with a network of its own, holding only the
// loopback interface (up, with 127.0.0.0/8 and ::1), and a mount namespace in
// which /etc/hosts holds hosts: the system's real resolver then gives a
// name the addresses a test chooses, and no traffic leaves the child's
// network. The child is killed when it runs longer than limit. Needs the
// right to make namespaces (root, or CAP_SYS_ADMIN).
PrivateNetworkRun runInPrivateNetwork(std::string_view hosts,
                                      const std::function<std::string()>& body,
                                      std::chrono::milliseconds limit);

}  // namespace zorivel::testing

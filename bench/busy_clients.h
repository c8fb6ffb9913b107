#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace zorivel::bench {

// Connections from a few loopback addresses that keep the server busy and
// connect again whenever the server closes one: a crowd that holds as many
// connections as it can. Runs on a thread of its own until destroyed.
class BusyClients {
public:
    enum class Mode {
        askAgain,   // the page again as soon as each answer is in, as wrk does
        slowHeads,  // a request always under way: its head trickles a byte a second
    };
    BusyClients(int port, const std::vector<std::string>& addresses, std::size_t perAddress,
                Mode mode);
    ~BusyClients();
    BusyClients(const BusyClients&) = delete;
    BusyClients& operator=(const BusyClients&) = delete;

    std::size_t answered() const { return answered_; }

private:
    void run(int port, std::vector<std::string> addresses, std::size_t perAddress, Mode mode);

    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> answered_{0};
    std::thread thread_;
};

}  // namespace zorivel::bench

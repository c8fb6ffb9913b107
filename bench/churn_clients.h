#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace zorivel::bench {

// Clients that reconnect as fast as they can: a few threads per loopback
// address, each making connection after connection with one GET and
// "Connection: close", so the server accepts, answers and closes without
// pause. Bounded by its owner's life: it stops when destroyed.
class ChurnClients {
public:
    // `cpus`: a taskset list ("7,8") the threads keep to, so the churn runs
    // on the load's cores and not on the servers'.
    ChurnClients(int port, const std::vector<std::string>& addresses, const std::string& cpus);
    ~ChurnClients();
    ChurnClients(const ChurnClients&) = delete;
    ChurnClients& operator=(const ChurnClients&) = delete;

    static constexpr int kThreadsPerAddress = 4;

    std::size_t connections() const { return connections_; }

private:
    void run(int port, std::string from);

    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> connections_{0};
    std::vector<std::thread> threads_;
};

// One probe: a new connection from 127.0.0.1, one GET, the whole answer to
// the server's close, given `limit` seconds: its seconds, or -1 when it was
// not answered in time.
double probeNewClient(int port, double limit);

}  // namespace zorivel::bench

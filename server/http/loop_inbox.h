#pragma once

#include <sys/socket.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace zorivel::sayings::http {

// What other threads hand a serving loop: connections another loop accepted
// for it, and tasks to run on its thread. Any thread puts in; the loop's own
// takes out, all at once, between turns.
class LoopInbox {
public:
    struct Handover {
        int fd;
        sockaddr_storage peer;
    };
    struct Contents {
        std::vector<Handover> handovers;
        std::vector<std::function<void()>> tasks;
    };

    LoopInbox() = default;
    // Connections never taken are closed: their clients see a close, not a
    // socket held open by nobody.
    ~LoopInbox();
    LoopInbox(const LoopInbox&) = delete;
    LoopInbox& operator=(const LoopInbox&) = delete;

    void handOver(int fd, const sockaddr_storage& peer);
    void post(std::function<void()> task);
    // Swaps what waits into `into` (emptied first); cheap when nothing does.
    void takeAll(Contents& into);

private:
    std::mutex mutex_;
    Contents waiting_;
    std::atomic<bool> any_{false};
};

}  // namespace zorivel::sayings::http

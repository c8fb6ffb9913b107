#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace zorivel::sayings::http {

// Tasks other threads hand a serving loop to run on its thread: a
// connection the caps shed, a stop. Any thread puts in; the loop's own takes
// out, all at once, between turns.
class LoopInbox {
public:
    using Tasks = std::vector<std::function<void()>>;

    void post(std::function<void()> task);
    // Swaps what waits into `into` (emptied first); cheap when nothing does.
    void takeAll(Tasks& into);

private:
    std::mutex mutex_;
    Tasks waiting_;
    std::atomic<bool> any_{false};
};

}  // namespace zorivel::sayings::http

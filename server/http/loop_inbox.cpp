/*
 * Queues tasks under a mutex, with an atomic flag beside the queue so that a loop with nothing to
 * take skips the lock.
 */
#include "server/http/loop_inbox.h"

namespace zorivel::sayings::http {

void LoopInbox::post(std::function<void()> task) {
    const std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(task));
    any_.store(true, std::memory_order_release);
}

void LoopInbox::takeAll(Tasks& into) {
    into.clear();
    if (!any_.load(std::memory_order_acquire)) {
        return;
    }
    const std::lock_guard lock(mutex_);
    // Leaves the caller's emptied vector behind, whose storage the next posts reuse.
    std::swap(into, waiting_);
    any_.store(false, std::memory_order_relaxed);
}

}  // namespace zorivel::sayings::http

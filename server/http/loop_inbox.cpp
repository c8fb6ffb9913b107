#include "server/http/loop_inbox.h"

#include <unistd.h>

namespace zorivel::sayings::http {

LoopInbox::~LoopInbox() {
    for (const Handover& handover : waiting_.handovers) {
        ::close(handover.fd);
    }
}

void LoopInbox::handOver(int fd, const sockaddr_storage& peer) {
    const std::lock_guard lock(mutex_);
    waiting_.handovers.push_back({fd, peer});
    any_.store(true, std::memory_order_release);
}

void LoopInbox::post(std::function<void()> task) {
    const std::lock_guard lock(mutex_);
    waiting_.tasks.push_back(std::move(task));
    any_.store(true, std::memory_order_release);
}

void LoopInbox::takeAll(Contents& into) {
    into.handovers.clear();
    into.tasks.clear();
    if (!any_.load(std::memory_order_acquire)) {
        return;
    }
    const std::lock_guard lock(mutex_);
    std::swap(into, waiting_);
    any_.store(false, std::memory_order_relaxed);
}

}  // namespace zorivel::sayings::http

#include "window/request_channel.h"

#include <utility>

namespace zorivel::window {

bool RequestChannel::post(std::function<void()> call) {
    // Posting under the lock: close() waits for a post in progress, so the
    // receiver is alive for as long as a post can reach it. Calls still queued
    // when it is destroyed are dropped by Qt.
    std::unique_lock lock(mutex_);
    room_.wait(lock, [this] { return receiver_ == nullptr || pending_ < kMaxPending; });
    if (receiver_ == nullptr) {
        return false;
    }
    ++pending_;
    QMetaObject::invokeMethod(
        receiver_,
        [this, call = std::move(call)] {
            ran();
            call();
        },
        Qt::QueuedConnection);
    return true;
}

void RequestChannel::ran() {
    {
        const std::lock_guard lock(mutex_);
        --pending_;
    }
    room_.notify_one();
}

void RequestChannel::close() {
    {
        const std::lock_guard lock(mutex_);
        receiver_ = nullptr;
    }
    room_.notify_all();
}

}  // namespace zorivel::window

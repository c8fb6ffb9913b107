#include "app/request_channel.h"

#include <utility>

namespace zorivel::app {

bool RequestChannel::post(std::function<void()> call) {
    // Posting under the lock: close() waits for a post in progress, so the
    // receiver is alive for as long as a post can reach it. Calls still queued
    // when it is destroyed are dropped by Qt.
    const std::lock_guard lock(mutex_);
    if (receiver_ == nullptr) {
        return false;
    }
    QMetaObject::invokeMethod(receiver_, std::move(call), Qt::QueuedConnection);
    return true;
}

void RequestChannel::close() {
    const std::lock_guard lock(mutex_);
    receiver_ = nullptr;
}

}  // namespace zorivel::app

#pragma once

#include <QObject>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace zorivel::window {

// The one way from the worker thread to the window. Calls posted here run
// later on the receiver's thread, in the order they were posted. Once the
// receiver has closed the channel, posts are dropped: a worker that outlives
// the window never touches it.
//
// At most kMaxPending calls wait in the receiver's queue: a poster beyond
// that waits until the receiver has caught up. A server that sends a body in
// millions of tiny chunks raises events faster than a window can paint them;
// without this bound they would pile up in memory.
class RequestChannel {
public:
    static constexpr std::size_t kMaxPending = 256;

    explicit RequestChannel(QObject& receiver) : receiver_(&receiver) {}

    // Safe from any thread but the receiver's. Returns false when the channel
    // is closed, at once or while waiting for room.
    bool post(std::function<void()> call);
    // Called by the receiver, on its own thread, before it goes away. Wakes
    // posters that wait for room.
    void close();

private:
    void ran();

    std::mutex mutex_;
    std::condition_variable room_;
    QObject* receiver_;
    std::size_t pending_ = 0;
};

}  // namespace zorivel::window

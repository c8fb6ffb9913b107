#pragma once

#include <QObject>
#include <functional>
#include <mutex>

namespace zorivel::app {

// The one way from the worker thread to the window. Calls posted here run
// later on the receiver's thread, in the order they were posted. Once the
// receiver has closed the channel, posts are dropped: a worker that outlives
// the window never touches it.
class RequestChannel {
public:
    explicit RequestChannel(QObject& receiver) : receiver_(&receiver) {}

    // Safe from any thread. Returns false when the channel is closed.
    bool post(std::function<void()> call);
    // Called by the receiver, on its own thread, before it goes away.
    void close();

private:
    std::mutex mutex_;
    QObject* receiver_;
};

}  // namespace zorivel::app

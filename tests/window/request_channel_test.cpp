#include <sys/types.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTest>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "window/request_channel.h"

using zorivel::window::RequestChannel;

namespace {

// Whether the thread `tid` of this process is asleep in the kernel, as a
// thread blocked on a condition variable is.
bool asleep(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The state follows the parenthesised name, which may hold spaces.
    const auto nameEnd = text.rfind(')');
    return nameEnd != std::string::npos && nameEnd + 2 < text.size() && text[nameEnd + 2] == 'S';
}

}  // namespace

class RequestChannelTest : public QObject {
    Q_OBJECT

private slots:
    // A worker that posts far faster than the receiver runs its calls is held
    // back: the calls all run, in order, but never more than the bound wait.
    void floodIsHeldToTheBoundAndKeepsItsOrder() {
        QObject receiver;
        RequestChannel channel(receiver);
        constexpr int kCalls = 20'000;
        std::atomic<int> posted{0};
        int ran = 0;
        bool inOrder = true;
        std::size_t mostWaiting = 0;

        std::thread worker([&] {
            for (int i = 0; i < kCalls; ++i) {
                channel.post([&, i] {
                    inOrder = inOrder && i == ran;
                    ++ran;
                });
                posted.store(i + 1);
            }
        });
        while (ran < kCalls) {
            // posted is read before the run it may not yet count: clamp at 0.
            const int waiting = posted.load() - ran;
            mostWaiting = std::max(mostWaiting, static_cast<std::size_t>(std::max(0, waiting)));
            QCoreApplication::processEvents();
        }
        worker.join();
        QVERIFY(inOrder);
        QVERIFY2(mostWaiting <= RequestChannel::kMaxPending + 1,
                 qPrintable(QString::number(mostWaiting)));
    }

    // A worker waiting for room is let go when the receiver closes the
    // channel, and its post reports that it was dropped.
    void closeReleasesAWaitingPoster() {
        QObject receiver;
        RequestChannel channel(receiver);
        for (std::size_t i = 0; i < RequestChannel::kMaxPending; ++i)
            QVERIFY(channel.post([] {}));
        std::atomic<int> result{-1};
        std::atomic<pid_t> workerTid{0};
        std::thread worker([&] {
            workerTid = ::gettid();
            result = channel.post([] {}) ? 1 : 0;
        });
        // No events are processed here, so no room can open up: once the
        // worker sleeps, it sleeps inside post() and stays there until the
        // close.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((workerTid == 0 || !asleep(workerTid)) && result == -1 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        QVERIFY2(workerTid != 0 && asleep(workerTid), "the worker never waited for room");
        const int beforeClose = result.load();
        channel.close();
        worker.join();
        QCOMPARE(beforeClose, -1);
        QCOMPARE(result.load(), 0);
    }
};

QTEST_GUILESS_MAIN(RequestChannelTest)
#include "request_channel_test.moc"

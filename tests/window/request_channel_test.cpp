#include <QCoreApplication>
#include <QTest>
#include <atomic>
#include <thread>

#include "window/request_channel.h"

using zorivel::app::RequestChannel;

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
        std::thread worker([&] { result = channel.post([] {}) ? 1 : 0; });
        // No events are processed here, so no room can open up: the worker
        // stays inside post() until the close.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const int beforeClose = result.load();
        channel.close();
        worker.join();
        QCOMPARE(beforeClose, -1);
        QCOMPARE(result.load(), 0);
    }
};

QTEST_GUILESS_MAIN(RequestChannelTest)
#include "request_channel_test.moc"

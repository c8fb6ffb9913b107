// The real window under a burst of clicks: 500 of them, as fast as the event
// loop takes them, while a slow server answers on one kept connection. The
// client never puts a second request on the wire while one is unanswered,
// and the box ends with exactly one saying: the last one answered.

#include <QAbstractButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <atomic>
#include <chrono>
#include <string>

#include "tests/robustness/hostile_rows.h"
#include "tests/robustness/hostile_server.h"
#include "tests/support/qt_try.h"
#include "tests/support/saying_page.h"
#include "tests/support/scripted_server.h"
#include "window/Unit1.h"

using zorivel::window::TForm1;

using namespace std::chrono_literals;
using zorivel::testing::HostileServer;
using zorivel::testing::okResponse;
using zorivel::testing::sayingPage;

class WindowAbuseTest : public QObject {
    Q_OBJECT

private slots:
    void fiveHundredClicksWhileASlowServerAnswers() {
        std::atomic<int> overlapping{0};
        std::atomic<int> answered{0};
        HostileServer server({[&](HostileServer::Peer& peer) {
            while (peer.awaitRequest()) {
                if (!peer.pause(150ms))
                    return;
                // A second request sent before this answer would be here by now.
                if (peer.moreWaiting())
                    ++overlapping;
                const std::string n = std::to_string(++answered);
                if (!peer.send(okResponse(sayingPage("Saying " + n, "Author " + n))))
                    return;
            }
        }});
        TForm1 form(server.url(), zorivel::testing::shortLimits());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto* button = form.findChild<QAbstractButton*>(QStringLiteral("sButton1"));
        auto* box = form.findChild<QTextEdit*>(QStringLiteral("sRichEdit1"));
        QVERIFY(button && box);
        QSignalSpy finished(&form, &TForm1::pressFinished);

        for (int i = 0; i < 500; ++i) {
            QTest::mouseClick(button, Qt::LeftButton);
            QCoreApplication::processEvents();
        }
        ZORIVEL_TRY_VERIFY_WITH_TIMEOUT(!form.requestRunning(), 10'000);

        QCOMPARE(overlapping.load(), 0);
        QCOMPARE(server.connectionCount(), 1);
        QVERIFY(server.requestCount() >= 1);
        QCOMPARE(finished.count(), server.requestCount());
        QCOMPARE(answered.load(), server.requestCount());
        const QString n = QString::number(answered.load());
        QCOMPARE(box->toPlainText().trimmed(), QStringLiteral("Saying %1\nAuthor %1").arg(n));
    }
};

QTEST_MAIN(WindowAbuseTest)
#include "window_abuse_test.moc"

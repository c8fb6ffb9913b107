#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <chrono>
#include <memory>

#include "window/Unit1.h"
#include "window/controls/ts_button.h"
#include "window/controls/ts_rich_edit.h"
#include "tests/support/saying_page.h"
#include "tests/support/scripted_server.h"

using zorivel::testing::okResponse;
using zorivel::testing::sayingPage;
using zorivel::testing::Script;
using zorivel::testing::ScriptedServer;
using namespace std::chrono_literals;

class WindowPressTest : public QObject {
    Q_OBJECT

private slots:
    void windowStaysUsableWhileTheRequestRuns() {
        // The answer is held back long enough to type and click meanwhile.
        const ScriptedServer server({Script().awaitRequest().pause(500ms).send(
            okResponse(sayingPage("Saying", "Author")))});
        TForm1 form(server.url());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto* button = form.findChild<TsButton*>(QStringLiteral("sButton1"));
        auto* box = form.findChild<TsRichEdit*>(QStringLiteral("sRichEdit1"));
        QSignalSpy finished(&form, &TForm1::pressFinished);

        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE(server.requests().size(), std::size_t{1});
        QVERIFY(form.requestRunning());
        QTest::keyClicks(box, QStringLiteral("typed"));
        // A second click while the first request runs is ignored: it would
        // have cleared the box.
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(box->toPlainText(), QStringLiteral("typed"));

        QVERIFY(finished.wait(10'000));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(box->toPlainText(), QStringLiteral("typed\nSaying\nAuthor"));
        QCOMPARE(server.requests().size(), std::size_t{1});
    }

    void closingDuringARequestLeavesTheWorkerBehind() {
        const ScriptedServer server({Script().awaitRequest().stall()});
        auto form = std::make_unique<TForm1>(server.url());
        form->show();
        form->sButton1Click();
        QTRY_COMPARE(server.requests().size(), std::size_t{1});
        // The window goes while its worker waits for an answer that never
        // comes; whatever the worker reports after this must not reach it.
        form.reset();
        QCoreApplication::processEvents();
    }

    void failedRequestsAreReportedAndLeaveTheBoxEmpty() {
        const ScriptedServer server(
            {Script().awaitRequest().send("HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n")});
        TForm1 form(server.url());
        QStringList errors;
        form.setErrorReporter([&](std::string_view message) {
            errors << QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
        });
        auto* box = form.findChild<TsRichEdit*>(QStringLiteral("sRichEdit1"));
        box->setPlainText(QStringLiteral("before"));
        QSignalSpy finished(&form, &TForm1::pressFinished);
        form.sButton1Click();
        QVERIFY(finished.wait(10'000));
        QVERIFY(box->toPlainText().isEmpty());
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.front().contains(QStringLiteral("500")), qPrintable(errors.front()));
    }

    void zeroByteInTheSayingLeavesTheAuthorOut() {
        using namespace std::string_literals;
        const ScriptedServer server(
            {Script().awaitRequest().send(okResponse(sayingPage("ab\0cd"s, "Author")))});
        TForm1 form(server.url());
        auto* box = form.findChild<TsRichEdit*>(QStringLiteral("sRichEdit1"));
        QStringList errors;
        form.setErrorReporter([&](std::string_view message) {
            errors << QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
        });
        QSignalSpy finished(&form, &TForm1::pressFinished);
        form.sButton1Click();
        QVERIFY(finished.wait(10'000));
        QCOMPARE(box->toPlainText(), QStringLiteral("ab"));
        QCOMPARE(errors.size(), 1);
    }
};

QTEST_MAIN(WindowPressTest)
#include "window_press_test.moc"

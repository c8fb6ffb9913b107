#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "retrieval/http/client_options.h"
#include "retrieval/saying.h"
#include "tests/support/qt_try.h"
#include "tests/support/saying_page.h"
#include "tests/support/scripted_server.h"
#include "window/Unit1.h"
#include "window/controls/ts_button.h"
#include "window/controls/ts_rich_edit.h"

using zorivel::window::TForm1;
using zorivel::controls::TsButton;
using zorivel::controls::TsRichEdit;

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
        ZORIVEL_TRY_COMPARE(server.requests().size(), std::size_t{1});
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
        ZORIVEL_TRY_COMPARE(server.requests().size(), std::size_t{1});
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

    void windowKeepsTurningWhateverTheSayingsLength_data() {
        QTest::addColumn<std::string>("saying");
        QTest::addColumn<std::string>("author");
        QTest::addColumn<QString>("error");
        // The longest lines, in the costliest text to lay out we know: a
        // script change at every character, each shaped on its own.
        const std::string mixed =
            "a\u0436\u4E00\u05D0\u0628\u0915\u0E01"
            "1";
        std::string longest;
        for (std::size_t i = 0; i < zorivel::kMaxLineLength / 8; ++i)
            longest += mixed;
        QTest::newRow("LongestLinesShown") << longest << longest << QString();
        // Within every limit of the client: nearly the whole body one saying.
        QTest::newRow("SayingOfTheBodyLimit")
            << std::string(zorivel::http::Limits::maxBody - 1024, 'x') << std::string("Author")
            << QStringLiteral("characters is longer than the program shows");
    }

    // The window's thread is never held up for long by a press, and the
    // window closes at once afterwards. The bound is far above what the
    // press takes; holding the thread while a line of the body limit is laid
    // out took minutes.
    void windowKeepsTurningWhateverTheSayingsLength() {
        QFETCH(std::string, saying);
        QFETCH(std::string, author);
        QFETCH(QString, error);
        const ScriptedServer server(
            {Script().awaitRequest().send(okResponse(sayingPage(saying, author)))});
        TForm1 form(server.url());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto* box = form.findChild<TsRichEdit*>(QStringLiteral("sRichEdit1"));
        QStringList errors;
        form.setErrorReporter([&](std::string_view message) {
            errors << QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
        });
        QSignalSpy finished(&form, &TForm1::pressFinished);

        // The longest time between two turns of the event loop.
        QElapsedTimer sinceLastTurn;
        qint64 longestStallMs = 0;
        QTimer turns;
        turns.setInterval(5);
        connect(&turns, &QTimer::timeout,
                [&] { longestStallMs = std::max(longestStallMs, sinceLastTurn.restart()); });
        sinceLastTurn.start();
        turns.start();
        QTest::mouseClick(form.findChild<TsButton*>(QStringLiteral("sButton1")), Qt::LeftButton);
        QVERIFY(finished.wait(60'000));
        // The box lays out and paints what it took after the press.
        QTest::qWait(200);
        turns.stop();

        QVERIFY2(longestStallMs < 2000,
                 qPrintable(QStringLiteral("stalled for %1 ms").arg(longestStallMs)));
        if (error.isEmpty()) {
            QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
            QCOMPARE(box->toPlainText(),
                     QString::fromStdString(saying) + '\n' + QString::fromStdString(author) + '\n');
        } else {
            QCOMPARE(errors.size(), 1);
            QVERIFY2(errors.front().contains(error), qPrintable(errors.front()));
            QVERIFY(box->toPlainText().isEmpty());
        }
        QVERIFY(form.close());
        QVERIFY(!form.isVisible());
    }
};

QTEST_MAIN(WindowPressTest)
#include "window_press_test.moc"

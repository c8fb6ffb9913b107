/*
 * Checks how the window's progress bar follows the body of an answer, with a scripted server at
 * one end and a real TForm1 at the other. A Script lays down what the server sends and when,
 * Window gathers the form's controls and error messages, and BarRecorder lists the bar's changes
 * in order. The server is built first because the window needs its address, and a recorder is
 * attached just before the press it is to watch. Two tests wrap the client's begin handler so that
 * it fails, to see what becomes of that request and of the next one.
 */
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "tests/support/qt_try.h"
#include "tests/support/saying_page.h"
#include "tests/support/scripted_server.h"
#include "window/Unit1.h"
#include "window/controls/ts_progress_bar.h"
#include "window/controls/ts_rich_edit.h"

using zorivel::window::TForm1;
using zorivel::controls::TsProgressBar;
using zorivel::controls::TsRichEdit;

using zorivel::testing::Script;
using zorivel::testing::ScriptedServer;
using namespace std::chrono_literals;

namespace {

// One piece of a chunked body: the size in hex, a line end, the bytes, a line end. A size of 300
// is written as "12c", 200 as "c8".
std::string chunk(std::size_t size, char fill) {
    char line[32];
    std::snprintf(line, sizeof line, "%zx\r\n", size);
    return line + std::string(size, fill) + "\r\n";
}

// What the bar showed, change by change.
class BarRecorder {
public:
    // Both connections hold this object's address, so the recorder must stay where it is for as
    // long as the bar can still change.
    explicit BarRecorder(TsProgressBar& bar) {
        QObject::connect(&bar, &TsProgressBar::maxChanged, [this](std::int32_t max) {
            changes << QStringLiteral("max %1").arg(max);
        });
        QObject::connect(&bar, &TsProgressBar::positionChanged, [this](std::int32_t position) {
            changes << QStringLiteral("position %1").arg(position);
        });
    }
    QStringList changes;
};

// A shown form that asks `server`, with its messages collected in `errors`. The form owns both
// controls, so `bar` and `box` are valid no longer than `form` is.
struct Window {
    explicit Window(const ScriptedServer& server) : form(server.url()) {
        form.show();
        bar = form.findChild<TsProgressBar*>(QStringLiteral("sProgressBar1"));
        box = form.findChild<TsRichEdit*>(QStringLiteral("sRichEdit1"));
        form.setErrorReporter([this](std::string_view message) {
            errors << QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
        });
    }
    // Presses the button and waits until the press has been dealt with.
    bool press() {
        // The spy is set before the click so that the signal can't slip by unseen. wait() runs the
        // event loop, which the answer needs to reach the window, and gives false when nothing
        // comes within 10 s.
        QSignalSpy finished(&form, &TForm1::pressFinished);
        QMetaObject::invokeMethod(&form, &TForm1::sButton1Click);
        return finished.wait(10'000);
    }
    TForm1 form;
    TsProgressBar* bar = nullptr;
    TsRichEdit* box = nullptr;
    QStringList errors;
};

}  // namespace

class DownloadProgressTest : public QObject {
    Q_OBJECT

private slots:
    // The answer comes in two sends: `first` (the head and the body bytes
    // that come with it) and, a moment later, `rest` in pieces of `piece`
    // bytes. Then the server closes.
    void barFollowsTheBody_data() {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("rest");
        QTest::addColumn<int>("piece");
        QTest::addColumn<QStringList>("changes");
        QTest::addColumn<int>("max");
        QTest::addColumn<int>("position");

        const QByteArray length = "HTTP/1.1 200 OK\r\nContent-Length: ";
        QTest::newRow("length, all with the head")
            << length + "1000\r\n\r\n" + QByteArray(1000, 'a') << QByteArray() << 0
            << QStringList{"max 1000", "position 1000"} << 1000 << 1000;
        // The positions don't follow the 7000-byte pieces. After the 2000 bytes that came with the
        // head they step by 32768, to 34768 and 67536, and the last 32464 bytes bring the full
        // 100000.
        QTest::newRow("length, in several pieces")
            << length + "100000\r\n\r\n" + QByteArray(2000, 'a') << QByteArray(98000, 'b') << 7000
            << QStringList{"max 100000", "position 2000", "position 34768", "position 67536",
                           "position 100000"}
            << 100000 << 100000;
        const std::string chunks = chunk(300, 'c') + chunk(200, 'd') + "0\r\n\r\n";
        // Each chunk sets a maximum of its own, so the bar ends at 200 of 200 and not at 500, the
        // size of the whole body.
        QTest::newRow("chunked")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
            << QByteArray::fromStdString(chunks) << 0
            << QStringList{"max 300", "position 300", "max 200", "position 200"} << 200 << 200;
        // With no length given the maximum becomes 0, and the 5000 body bytes that follow move
        // nothing.
        QTest::newRow("until close")
            << QByteArray("HTTP/1.1 200 OK\r\n\r\n") + QByteArray(1200, 'e')
            << QByteArray(3800, 'f') << 0 << QStringList{"max 0"} << 0 << 0;
        // No body begins, so the bar keeps the 100 and 0 it had in a fresh window. The same pair
        // is expected below wherever `changes` is empty.
        QTest::newRow("length 0") << length + "0\r\n\r\n"
                                  << QByteArray() << 0 << QStringList{} << 100 << 0;
        QTest::newRow("204") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << QByteArray() << 0
                             << QStringList{} << 100 << 0;
        QTest::newRow("body of a failing answer")
            << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 500\r\n\r\n") +
                   QByteArray(500, 'g')
            << QByteArray() << 0 << QStringList{"max 500", "position 500"} << 500 << 500;
        // The head breaks off inside a header's name and the server closes, so the press has to
        // finish without a body having begun.
        QTest::newRow("failure before the body") << QByteArray("HTTP/1.1 200 OK\r\nContent-Le")
                                                 << QByteArray() << 0 << QStringList{} << 100 << 0;
    }
    void barFollowsTheBody() {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, rest);
        QFETCH(int, piece);
        QFETCH(QStringList, changes);
        QFETCH(int, max);
        QFETCH(int, position);

        Script script;
        script.awaitRequest().send(first.toStdString());
        if (!rest.isEmpty()) {
            // Keeps the rest from arriving together with the head.
            script.pause(100ms).send(rest.toStdString(), static_cast<std::size_t>(piece), 2ms);
        }
        const ScriptedServer server({script});
        Window window(server);
        // Attached after the window is built, so that the list holds the changes of the press and
        // none from setting up the form.
        const BarRecorder recorder(*window.bar);

        QVERIFY(window.press());
        QCOMPARE(recorder.changes, changes);
        QCOMPARE(window.bar->max(), max);
        QCOMPARE(window.bar->position(), position);
    }

    void secondPressKeepsTheFullBarUntilItsBodyBegins() {
        const ScriptedServer server(
            {Script()
                 .awaitRequest()
                 .send(zorivel::testing::okResponse(std::string(1000, 'a')))
                 .awaitRequest()
                 .pause(300ms)
                 .send(zorivel::testing::okResponse(std::string(5000, 'b')))});
        Window window(server);
        QVERIFY(window.press());
        QCOMPARE(window.bar->max(), 1000);
        QCOMPARE(window.bar->position(), 1000);

        const BarRecorder recorder(*window.bar);
        // Clicks without press(), which would return only after the answer is in, too late to look
        // at the bar in between.
        QSignalSpy finished(&window.form, &TForm1::pressFinished);
        window.form.sButton1Click();
        // Once the server has the second request, its 300 ms pause leaves time for the two checks
        // below.
        ZORIVEL_TRY_COMPARE(server.requests().size(), std::size_t{2});
        // The request is out, its answer not yet in: still full.
        QCOMPARE(window.bar->max(), 1000);
        QCOMPARE(window.bar->position(), 1000);
        QVERIFY(finished.wait(10'000));
        // The list starts with the new maximum: had the press itself reset the bar, an earlier
        // change would stand before it.
        QCOMPARE(recorder.changes, (QStringList{"max 5000", "position 5000"}));
        QCOMPARE(server.connectionCount(), 1);
    }

    void failingHandlerEndsTheRequestAndIsDiscarded() {
        // Promises 5000 bytes, sends 100 and goes quiet, so the answer can't reach its end by
        // itself.
        const ScriptedServer server(
            {Script()
                 .awaitRequest()
                 .send("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + std::string(100, 'a'))
                 .stall()});
        Window window(server);
        // A maximum the client never gives, to make the window's handler fail.
        zorivel::http::HttpClient& client = window.form.httpClient();
        auto work = client.workHandlers();
        // The inner `begin` is a copy of the window's own handler, taken before the assignment
        // replaces it. It gets -1 in place of the real maximum.
        work.begin = [begin = work.begin](std::int64_t) { begin(-1); };
        client.setWorkHandlers(std::move(work));
        window.box->setPlainText(QStringLiteral("old"));

        // Without the request being ended the stalled answer would never finish.
        QVERIFY(window.press());
        QCOMPARE(window.errors, QStringList{"TsProgressBar property out of range"});
        // The refused maximum has left the bar as it was, and below, neither the old text nor the
        // 100 bytes received remain in the box.
        QCOMPARE(window.bar->max(), 100);
        QCOMPARE(window.bar->position(), 0);
        QVERIFY(window.box->toPlainText().isEmpty());
        QVERIFY(!window.form.requestRunning());
    }

    // The answer is whole at once, so the request has mostly ended by the
    // time the window's handler fails and cancels: that late cancel must
    // not end the next press.
    void lateHandlerFailureLeavesTheNextPressAlone() {
        const std::string page = zorivel::testing::sayingPage(zorivel::testing::kFirstSaying,
                                                              zorivel::testing::kFirstAuthor);
        const ScriptedServer server({Script()
                                         .awaitRequest()
                                         .send(zorivel::testing::okResponse("first"))
                                         .awaitRequest()
                                         .send(zorivel::testing::okResponse(page))});
        Window window(server);
        zorivel::http::HttpClient& client = window.form.httpClient();
        auto work = client.workHandlers();
        // Held through a shared pointer so that copies of the handler go on with one count. The
        // first body gets -1, the second its true maximum.
        auto begins = std::make_shared<std::atomic<int>>(0);
        work.begin = [begin = work.begin, begins](std::int64_t max) {
            begin(++*begins == 1 ? -1 : max);
        };
        client.setWorkHandlers(std::move(work));

        QVERIFY(window.press());
        QCOMPARE(window.errors, QStringList{"TsProgressBar property out of range"});
        QVERIFY(window.press());
        // Still the one message of the first press: the second has added none, and its page is
        // shown whole.
        QCOMPARE(window.errors, QStringList{"TsProgressBar property out of range"});
        QCOMPARE(window.box->toPlainText(),
                 QString::fromStdString(zorivel::testing::kFirstSaying + "\n" +
                                        zorivel::testing::kFirstAuthor + "\n"));
    }
};

QTEST_MAIN(DownloadProgressTest)
#include "download_progress_test.moc"

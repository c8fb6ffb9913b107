// The hostile servers against the real window's press: the same table as for
// the client and the terminal mode, played through the button. The first
// press ends as the row says (its error reported, the box empty), within the
// client's limits and with memory bounded; the second shows the next saying.

#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <QTextEdit>
#include <chrono>
#include <string>

#include "window/Unit1.h"
#include "tests/robustness/hostile_rows.h"
#include "tests/robustness/hostile_server.h"
#include "tests/support/saying_page.h"

using zorivel::window::TForm1;

using namespace std::chrono_literals;
using namespace zorivel::testing;

namespace {

// No final line end here, unlike shownSaying(), because the box's text is trimmed before it is
// compared.
QString twoLines(const std::string& saying, const std::string& author) {
    return QString::fromStdString(saying + "\n" + author);
}

// The sum takes the finer unit of its two terms, so count() gives milliseconds only while
// requestTimeout is held in milliseconds. The wait runs four seconds past the bound checked after
// the first press, so a press that is merely late fails on that check.
int waitLimitMs(const Hostile& row) {
    return static_cast<int>((row.limits.requestTimeout + 5s).count());
}

}  // namespace

class WindowHostileTest : public QObject {
    Q_OBJECT

private slots:
    void pressAgainstHostileServer_data() {
        // Only the index travels through the table, as an int needs no registration with Qt's type
        // system. The test looks the row up again, so hostileRows() must give the same order on
        // each call.
        QTest::addColumn<int>("index");
        const auto rows = hostileRows();
        for (std::size_t i = 0; i < rows.size(); ++i)
            QTest::newRow(rows[i].name) << static_cast<int>(i);
    }

    void pressAgainstHostileServer() {
        QFETCH(int, index);
        const Hostile row = hostileRows()[static_cast<std::size_t>(index)];
        HostileServer server({row.behaviour, answerWithSecondSaying});
        TForm1 form(server.url(), row.limits);
        QStringList errors;
        form.setErrorReporter([&](std::string_view message) {
            errors << QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
        });
        auto* box = form.findChild<QTextEdit*>(QStringLiteral("sRichEdit1"));
        QVERIFY(box);
        QSignalSpy finished(&form, &TForm1::pressFinished);
        // Read after the window is built, so that its start-up does not count towards the row's
        // growth.
        const std::size_t peakBefore = peakRssBytes();

        const auto start = std::chrono::steady_clock::now();
        form.sButton1Click();
        // wait() runs the event loop and takes only a signal emitted while it runs, so the press
        // has to finish after sButton1Click() has returned.
        QVERIFY(finished.wait(waitLimitMs(row)));
        QVERIFY(std::chrono::steady_clock::now() - start < row.limits.requestTimeout + 1s);
        if (row.error.empty()) {
            QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
            QCOMPARE(box->toPlainText().trimmed(), twoLines(kFirstSaying, kFirstAuthor));
        } else {
            QCOMPARE(errors.size(), 1);
            QVERIFY2(errors.front().contains(QString::fromStdString(row.error)),
                     qPrintable(errors.front()));
            QVERIFY(box->toPlainText().isEmpty());
        }

        if (!row.markBeforeNextPress.empty())
            QVERIFY(server.waitForMark(row.markBeforeNextPress));
        form.sButton1Click();
        QVERIFY(finished.wait(waitLimitMs(row)));
        QCOMPARE(box->toPlainText().trimmed(), twoLines(kSecondSaying, kSecondAuthor));
        QCOMPARE(server.connectionCount(), row.connections);
        const std::size_t growth = peakRssBytes() - peakBefore;
        // The shift turns bytes into whole MiB, rounded down, for the message only.
        QVERIFY2(growth < row.peakGrowth,
                 qPrintable(QStringLiteral("peak grew by %1 MiB").arg(growth >> 20)));
    }
};

QTEST_MAIN(WindowHostileTest)
#include "window_hostile_test.moc"

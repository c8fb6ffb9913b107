#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <string>

#include "closed_port.h"
#include "tests/support/saying_page.h"
#include "tests/support/scripted_server.h"

using zorivel::testing::okResponse;
using zorivel::testing::sayingPage;
using zorivel::testing::Script;
using zorivel::testing::ScriptedServer;

namespace {

struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the program as a user would from a terminal without any display.
Run runZorivel(const QStringList& arguments) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        environment.remove(QString::fromLatin1(name));
    }
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(ZORIVEL_PROGRAM), arguments);
    Run run;
    if (!process.waitForFinished(30'000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

QStringList printFrom(const std::string& url, int count = 1) {
    return {QStringLiteral("--print"), QStringLiteral("--count"), QString::number(count),
            QStringLiteral("--url"), QString::fromStdString(url)};
}

const char kSaying[] = "Тише едешь — дальше будешь.";
const char kAuthor[] = "Пословица";

}  // namespace

class TerminalModeTest : public QObject {
    Q_OBJECT

private slots:
    void printsSayingAndAuthorAsLines() {
        const ScriptedServer server(
            {Script().awaitRequest().send(okResponse(sayingPage(kSaying, kAuthor)))});
        const Run run = runZorivel(printFrom(server.url()));
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QByteArray(kSaying) + '\n' + kAuthor + '\n');
        QCOMPARE(run.err, QByteArray());
    }

    void pressesShareOneConnectionAndItsCookies() {
        const std::string page = okResponse(sayingPage(kSaying, kAuthor));
        const ScriptedServer server({Script()
                                         .awaitRequest()
                                         .send(okResponse(sayingPage(kSaying, kAuthor),
                                                          "Set-Cookie: session=s1; Path=/\r\n"))
                                         .awaitRequest()
                                         .send(page)
                                         .awaitRequest()
                                         .send(page)});
        const Run run = runZorivel(printFrom(server.url(), 3));
        QCOMPARE(run.exitCode, 0);
        const QByteArray lines = QByteArray(kSaying) + '\n' + kAuthor + '\n';
        QCOMPARE(run.out, lines + lines + lines);

        QCOMPARE(server.connectionCount(), 1);
        const std::vector<std::string> requests = server.requests();
        QCOMPARE(requests.size(), std::size_t{3});
        QVERIFY(requests[0].find("Cookie:") == std::string::npos);
        for (std::size_t i : {1u, 2u}) {
            QVERIFY2(requests[i].find("\r\nCookie: session=s1\r\n") != std::string::npos,
                     requests[i].c_str());
        }
    }

    void failedPressWritesOneErrorLineAndNothingElse() {
        const Run run = runZorivel(printFrom(closedPortUrl()));
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, QByteArray());
        QVERIFY2(run.err.startsWith("zorivel: "), run.err.constData());
        QVERIFY(run.err.endsWith('\n'));
        QCOMPARE(run.err.count('\n'), 1);
    }

    void oneFailedPressOfSeveralFailsTheRun() {
        const ScriptedServer server({Script()
                                         .awaitRequest()
                                         .send("HTTP/1.1 503 Busy\r\nContent-Length: 0\r\n\r\n")
                                         .awaitRequest()
                                         .send(okResponse(sayingPage(kSaying, kAuthor)))});
        const Run run = runZorivel(printFrom(server.url(), 2));
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, QByteArray(kSaying) + '\n' + kAuthor + '\n');
        QCOMPARE(run.err.count('\n'), 1);
        QVERIFY2(run.err.startsWith("zorivel: "), run.err.constData());
    }

    void answersWithoutFetching_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("outStart");
        QTest::addColumn<bool>("errors");

        QTest::newRow("help") << QStringList{"--help"} << 0 << QByteArray("Usage: ") << false;
        QTest::newRow("version") << QStringList{"--version"} << 0 << QByteArray("zorivel 0.1.0\n")
                                 << false;
        QTest::newRow("bad address") << QStringList{"--print", "--url", "ftp://127.0.0.1/saying/"}
                                     << 2 << QByteArray() << true;
        QTest::newRow("bad address for the window")
            << QStringList{"--url", "http://127.0.0.1"} << 2 << QByteArray() << true;
        QTest::newRow("bad count")
            << QStringList{"--print", "--count", "-1"} << 2 << QByteArray() << true;
        QTest::newRow("unknown option") << QStringList{"--colour"} << 2 << QByteArray() << true;
        QTest::newRow("window without a display") << QStringList{} << 1 << QByteArray() << true;
    }
    void answersWithoutFetching() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, outStart);
        QFETCH(bool, errors);

        const Run run = runZorivel(arguments);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.out.startsWith(outStart), run.out.constData());
        if (outStart.isEmpty()) {
            QCOMPARE(run.out, QByteArray());
        }
        QCOMPARE(run.err.startsWith("zorivel: "), errors);
    }
};

QTEST_GUILESS_MAIN(TerminalModeTest)
#include "terminal_mode_test.moc"

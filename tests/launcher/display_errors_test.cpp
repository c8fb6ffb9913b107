#include <unistd.h>

#include <QDir>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <string>

#include "launcher/display_check.h"
#include "tests/support/child_process.h"

using zorivel::testing::ChildProcess;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(std::string)

namespace {

// A local X display number nothing serves.
std::string unusedXDisplay() {
    for (int n = 3000 + getpid() % 1000;; ++n) {
        if (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n))) {
            return ":" + std::to_string(n);
        }
    }
}

struct Run {
    bool ended = false;
    int exitCode = -1;
    std::string err;
};

// The program started for its window, with the display variables as given
// and none of the caller's.
Run startWindow(std::vector<std::string> environment) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"}) {
        bool given = false;
        for (const std::string& entry : environment) {
            given = given || entry.starts_with(std::string(name) + "=");
        }
        if (!given) {
            environment.emplace_back(name);
        }
    }
    ChildProcess program({ZORIVEL_PROGRAM}, {.environment = environment});
    Run run;
    const auto status = program.waitForExit(30s);
    run.ended = status.has_value();
    run.exitCode = status.value_or(-1);
    run.err = program.readErrors();
    return run;
}

}  // namespace

class DisplayErrorsTest : public QObject {
    Q_OBJECT

private slots:
    void localXDisplaySocket_data() {
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("socket");  // empty: not a local display
        QTest::newRow("number") << ":0"
                                << "/tmp/.X11-unix/X0";
        QTest::newRow("number and screen") << ":12.1"
                                           << "/tmp/.X11-unix/X12";
        QTest::newRow("unix host") << "unix:3"
                                   << "/tmp/.X11-unix/X3";
        QTest::newRow("forwarded over ssh") << "localhost:10.0"
                                            << "";
        QTest::newRow("another host") << "example.org:0"
                                      << "";
        QTest::newRow("no colon") << "99"
                                  << "";
        QTest::newRow("no number") << ":"
                                   << "";
        QTest::newRow("letters") << ":x1"
                                 << "";
        QTest::newRow("screen only") << ":.0"
                                     << "";
    }
    void localXDisplaySocket() {
        QFETCH(QString, display);
        QFETCH(QString, socket);
        const auto found = zorivel::app::localXDisplaySocket(display.toStdString());
        QCOMPARE(QString::fromStdString(found.value_or("")), socket);
    }

    void waylandDisplaySocket_data() {
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("runtimeDirectory");
        QTest::addColumn<QString>("socket");  // empty: none
        QTest::newRow("name") << "wayland-0"
                              << "/run/user/1000"
                              << "/run/user/1000/wayland-0";
        QTest::newRow("path") << "/tmp/compositor"
                              << ""
                              << "/tmp/compositor";
        QTest::newRow("name without a runtime directory") << "wayland-0"
                                                          << ""
                                                          << "";
        QTest::newRow("unset") << ""
                               << "/run/user/1000"
                               << "";
    }
    void waylandDisplaySocket() {
        QFETCH(QString, display);
        QFETCH(QString, runtimeDirectory);
        QFETCH(QString, socket);
        const auto found = zorivel::app::waylandDisplaySocket(display.toStdString(),
                                                              runtimeDirectory.toStdString());
        QCOMPARE(QString::fromStdString(found.value_or("")), socket);
    }

    // A display named but not there: one line that names it, exit 1, before
    // Qt is ever loaded.
    void displayThatDoesNotAnswer_data() {
        QTest::addColumn<std::vector<std::string>>("environment");
        QTest::addColumn<std::string>("expected");
        const std::string x = unusedXDisplay();
        const std::string runtime = QDir::tempPath().toStdString();
        const std::string wayland = "zorivel-no-compositor-" + std::to_string(getpid());
        QTest::newRow("stale DISPLAY") << std::vector<std::string>{"DISPLAY=" + x}
                                       << "zorivel: cannot open display " + x + "\n";
        QTest::newRow("stale WAYLAND_DISPLAY")
            << std::vector<std::string>{"WAYLAND_DISPLAY=" + wayland, "XDG_RUNTIME_DIR=" + runtime}
            << "zorivel: cannot open Wayland display " + wayland + "\n";
        QTest::newRow("both stale")
            << std::vector<std::string>{"DISPLAY=" + x, "WAYLAND_DISPLAY=" + wayland,
                                        "XDG_RUNTIME_DIR=" + runtime}
            << "zorivel: cannot open display " + x + " nor Wayland display " + wayland + "\n";
    }
    void displayThatDoesNotAnswer() {
        QFETCH(std::vector<std::string>, environment);
        QFETCH(std::string, expected);
        const Run run = startWindow(environment);
        QVERIFY(run.ended);
        QCOMPARE(QString::fromStdString(run.err), QString::fromStdString(expected));
        QCOMPARE(run.exitCode, 1);
    }

    // A platform Qt cannot open, chosen by hand: the window says so in one
    // line and exits with 1, where Qt alone would abort (exit 134).
    void platformThatCannotOpen_data() {
        QTest::addColumn<std::vector<std::string>>("environment");
        QTest::addColumn<QString>("cause");
        const std::string runtime = QDir::tempPath().toStdString();
        QTest::newRow("no such plugin")
            << std::vector<std::string>{"QT_QPA_PLATFORM=zorivel-no-such-platform"}
            << "zorivel-no-such-platform";
        QTest::newRow("Wayland without a compositor")
            << std::vector<std::string>{"QT_QPA_PLATFORM=wayland",
                                        "WAYLAND_DISPLAY=zorivel-no-compositor",
                                        "XDG_RUNTIME_DIR=" + runtime}
            << "wl_display";
        QTest::newRow("X11 without a server")
            << std::vector<std::string>{"QT_QPA_PLATFORM=xcb", "DISPLAY=" + unusedXDisplay()}
            << "could not connect to display";
    }
    void platformThatCannotOpen() {
        QFETCH(std::vector<std::string>, environment);
        QFETCH(QString, cause);
        const Run run = startWindow(environment);
        QVERIFY(run.ended);
        const QString err = QString::fromStdString(run.err);
        QVERIFY2(err.startsWith(QStringLiteral("zorivel: cannot open a window: ")),
                 qPrintable(err));
        QVERIFY2(err.endsWith(u'\n') && err.count(u'\n') == 1, qPrintable(err));
        QVERIFY2(err.contains(cause), qPrintable(err));
        QCOMPARE(run.exitCode, 1);
    }
};

QTEST_GUILESS_MAIN(DisplayErrorsTest)
#include "display_errors_test.moc"

// Sayings as long as the limits allow. The window: the longest time its event
// loop goes without turning, from the click until well after the press has
// ended, for a page of the body limit that is nearly all one saying (the
// press refuses it) and for the longest lines a press shows, in the costliest
// text to lay out. The terminal mode: the whole process's peak memory for a
// 60 MiB saying, against the body's size.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/answers.h"
#include "bench/child_process.h"
#include "bench/goal.h"
#include "bench/loopback_server.h"
#include "retrieval/http/client_options.h"
#include "retrieval/saying.h"
#include "window/Unit1.h"

namespace {

using namespace zorivel::bench;
using zorivel::http::Limits;

constexpr std::size_t kMiB = 1024 * 1024;
constexpr int kPresses = 7;
// How long the loop is watched after the press has ended: the box lays out
// and paints what it took.
constexpr int kAfterPressMs = 300;

// A script change at every character, so every character is shaped on its
// own: the slowest text to lay out of all we tried.
std::string mixedScripts(std::size_t characters) {
    constexpr std::string_view kCycle = "a\u0436\u4E00\u05D0\u0628\u0915\u0E011";
    std::string text;
    for (std::size_t i = 0; i < characters / 8; ++i)
        text += kCycle;
    return text;
}

// The longest stall of the event loop over one press, in milliseconds.
double longestStallMs(TForm1& form, QPushButton& button, bool expectShown) {
    bool finished = false;
    std::string error;
    form.setErrorReporter([&error](std::string_view message) { error = message; });
    const auto connection =
        QObject::connect(&form, &TForm1::pressFinished, [&] { finished = true; });

    QElapsedTimer sinceLastTurn;
    qint64 longest = 0;
    QTimer turns;
    turns.setTimerType(Qt::PreciseTimer);
    turns.setInterval(1);
    QObject::connect(&turns, &QTimer::timeout,
                     [&] { longest = std::max(longest, sinceLastTurn.restart()); });
    sinceLastTurn.start();
    turns.start();
    QTest::mouseClick(&button, Qt::LeftButton);
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QElapsedTimer after;
    after.start();
    while (after.elapsed() < kAfterPressMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    turns.stop();
    QObject::disconnect(connection);

    if (expectShown != error.empty())
        throw std::runtime_error("the press did not end as expected: " +
                                 (error.empty() ? std::string("it showed the saying") : error));
    return static_cast<double>(longest);
}

void windowStalls() {
    struct Case {
        const char* what;
        std::string page;
        bool shown;
    };
    const std::string longest = mixedScripts(zorivel::kMaxLineLength);
    const Case cases[] = {
        {"64 MiB page, nearly all one saying",
         sayingPage(Limits::maxBody, Limits::maxBody - 4096, 0.0), false},
        {"longest lines shown, mixed scripts", sayingPage(20 * 1024, longest, longest), true},
    };
    for (const Case& c : cases) {
        const LoopbackServer server(contentLengthAnswer(c.page),
                                    LoopbackServer::AfterAnswer::keepOpen);
        TForm1 form(server.url());
        form.show();
        auto* button = form.findChild<QPushButton*>(QStringLiteral("sButton1"));
        if (button == nullptr)
            throw std::runtime_error("the window has no sButton1");
        // The first press also loads the fonts of every script in the text,
        // which any saying in them costs once, whatever its length.
        longestStallMs(form, *button, c.shown);
        std::vector<double> stalls;
        for (int i = 0; i < kPresses; ++i)
            stalls.push_back(longestStallMs(form, *button, c.shown));
        reportFigure(std::string("window, ") + c.what + ": longest stall, worst press",
                     *std::max_element(stalls.begin(), stalls.end()), "ms");
        reportGoal(std::string("window, ") + c.what + ": longest stall, median press",
                   median(stalls), "ms", Better::lower, 100);
    }
}

// Runs zorivel --print for the bench from a process forked before anything
// large exists. A program inherits the high-water mark of the process it was
// spawned from, so spawned from the bench itself, which holds the pages, its
// own peak would not show.
class PrintRunner {
public:
    PrintRunner() {
        int toRunner[2];
        int fromRunner[2];
        if (pipe(toRunner) != 0 || pipe(fromRunner) != 0)
            throw std::runtime_error("no pipe for the print runner");
        pid_ = fork();
        if (pid_ < 0)
            throw std::runtime_error("cannot fork the print runner");
        if (pid_ == 0) {
            close(toRunner[1]);
            close(fromRunner[0]);
            serve(toRunner[0], fromRunner[1]);
            _exit(0);
        }
        close(toRunner[0]);
        close(fromRunner[1]);
        requests_ = toRunner[1];
        replies_ = fromRunner[0];
    }
    ~PrintRunner() {
        close(requests_);
        close(replies_);
        waitpid(pid_, nullptr, 0);
    }
    PrintRunner(const PrintRunner&) = delete;
    PrintRunner& operator=(const PrintRunner&) = delete;

    struct Run {
        int exitCode;
        double peakBytes;
    };

    Run run(const std::string& url) {
        const std::string line = url + "\n";
        if (write(requests_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            throw std::runtime_error("the print runner is gone");
        const std::string reply = readLine(replies_);
        int exitCode = -1;
        long peakKiB = 0;
        if (std::sscanf(reply.c_str(), "%d %ld", &exitCode, &peakKiB) != 2)
            throw std::runtime_error("zorivel --print did not end normally");
        return {exitCode, static_cast<double>(peakKiB) * 1024};
    }

private:
    static void serve(int requests, int replies) {
        for (;;) {
            const std::string url = readLine(requests);
            if (url.empty())
                return;
            const ChildProcess child = spawn({ZORIVEL_BINARY, "--print", "--url", url});
            int status = 0;
            rusage usage{};
            std::string reply = "failed\n";
            if (wait4(child.pid, &status, 0, &usage) == child.pid && WIFEXITED(status))
                reply = std::to_string(WEXITSTATUS(status)) + " " +
                        std::to_string(usage.ru_maxrss) + "\n";
            if (write(replies, reply.data(), reply.size()) < 0)
                return;
        }
    }

    pid_t pid_ = -1;
    int requests_ = -1;
    int replies_ = -1;
};

void printMemory(PrintRunner& runner) {
    const std::size_t sayingBytes = 60 * kMiB;
    const std::string page = sayingPage(sayingBytes + 4096, sayingBytes, 0.0);
    const LoopbackServer server(contentLengthAnswer(page), LoopbackServer::AfterAnswer::close);
    std::vector<double> peaks;
    for (int i = 0; i < 3; ++i) {
        const PrintRunner::Run run = runner.run(server.url());
        // The saying is refused, so the press fails.
        if (run.exitCode != 1)
            throw std::runtime_error("zorivel --print did not refuse the saying");
        peaks.push_back(run.peakBytes);
    }
    const double peak = median(peaks);
    reportFigure("zorivel --print, 60 MiB saying: peak memory, median", peak / kMiB, "MiB");
    reportRatio("zorivel --print, 60 MiB saying: peak memory / body",
                peak / static_cast<double>(page.size()), Better::lower, 3.0);
}

}  // namespace

int main(int argc, char* argv[]) {
    try {
        PrintRunner printRunner;
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication application(argc, argv);
        windowStalls();
        printMemory(printRunner);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "long saying bench: %s\n", e.what());
        return 1;
    }
    return 0;
}

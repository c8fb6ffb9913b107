// Sayings as long as the limits allow. The window: the longest time its event
// loop goes without turning, from the click until well after the press has
// ended, for a page of the body limit that is nearly all one saying (the
// press refuses it) and for the longest lines a press shows, in the costliest
// text to lay out. The terminal mode: the whole process's peak memory for a
// 60 MiB saying, against the body's size.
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
#include "bench/exit_peak.h"
#include "bench/goal.h"
#include "bench/loopback_server.h"
#include "bench/statistics.h"
#include "retrieval/http/client_options.h"
#include "retrieval/saying.h"
#include "window/Unit1.h"

using zorivel::window::TForm1;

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

void printMemory() {
    const std::size_t sayingBytes = 60 * kMiB;
    const std::string page = sayingPage(sayingBytes + 4096, sayingBytes, 0.0);
    const LoopbackServer server(contentLengthAnswer(page), LoopbackServer::AfterAnswer::close);
    std::vector<double> peaks;
    // The saying is refused, so the press fails with status 1.
    for (int i = 0; i < 3; ++i)
        peaks.push_back(static_cast<double>(
                            exitPeakKiB({ZORIVEL_BINARY, "--print", "--url", server.url()}, 1)) *
                        1024);
    const double peak = median(peaks);
    reportFigure("zorivel --print, 60 MiB saying: peak memory, median", peak / kMiB, "MiB");
    reportRatio("zorivel --print, 60 MiB saying: peak memory / body",
                peak / static_cast<double>(page.size()), Better::lower, 3.0);
}

}  // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    try {
        windowStalls();
        printMemory();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "long saying bench: %s\n", e.what());
        return 1;
    }
    return 0;
}

// A click on the window's button until both lines are painted, on the
// offscreen platform over a kept connection, next to the GET alone on a
// client of its own. The difference is what the window adds: the worker
// thread, the queued work events, the cut and decode, the box and the paint.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "window/Unit1.h"
#include "bench/answers.h"
#include "bench/statistics.h"
#include "bench/goal.h"
#include "bench/loopback_server.h"
#include "retrieval/http/http_client.h"

using zorivel::window::TForm1;

namespace {

using namespace zorivel::bench;
using Clock = std::chrono::steady_clock;
using zorivel::http::ClientOptions;

constexpr int kPresses = 200;

// Notes a paint of the box once the press has finished: then the lines are
// on the screen.
class PaintWatch : public QObject {
public:
    bool pressFinished = false;
    bool paintedAfter = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && pressFinished)
            paintedAfter = true;
        return QObject::eventFilter(watched, event);
    }
};

struct Times {
    std::vector<double> click;
    std::vector<double> get;
    // Parts of each click: until the click handler returns, until the press
    // has finished (lines in the box), and from there to the paint.
    std::vector<double> handler;
    std::vector<double> finished;
    std::vector<double> paint;
};

Times measure(const LoopbackServer& server, ClientOptions options) {
    const std::string url = server.url();
    TForm1 form(url, options);
    form.show();
    auto* button = form.findChild<QPushButton*>(QStringLiteral("sButton1"));
    auto* box = form.findChild<QTextEdit*>(QStringLiteral("sRichEdit1"));
    if (button == nullptr || box == nullptr)
        throw std::runtime_error("the window has no sButton1 or sRichEdit1");
    std::string lastError;
    form.setErrorReporter([&lastError](std::string_view message) { lastError = message; });
    PaintWatch watch;
    box->viewport()->installEventFilter(&watch);
    Clock::time_point finishedAt;
    QObject::connect(&form, &TForm1::pressFinished, [&] {
        watch.pressFinished = true;
        finishedAt = Clock::now();
    });

    Times times;
    zorivel::http::HttpClient alone(options);
    auto press = [&] {
        watch.pressFinished = false;
        watch.paintedAfter = false;
        const auto start = Clock::now();
        QTest::mouseClick(button, Qt::LeftButton);
        const auto handled = Clock::now();
        while (!watch.paintedAfter)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double seconds = secondsSince(start);
        auto since = [start](Clock::time_point t) {
            return std::chrono::duration<double>(t - start).count();
        };
        times.handler.push_back(since(handled));
        times.finished.push_back(since(finishedAt));
        times.paint.push_back(seconds - since(finishedAt));
        return seconds;
    };
    auto get = [&] {
        const auto start = Clock::now();
        const std::string page = alone.get(url);
        const double seconds = secondsSince(start);
        if (page.size() + 200 < server.answerSize())
            throw std::runtime_error("short page");
        return seconds;
    };
    // Both connections are made before the timing.
    press();
    get();
    const QString shown = box->toPlainText();
    if (!shown.startsWith(QStringLiteral("Терпение")) ||
        !shown.contains(QStringLiteral("\nЛев Толстой")))
        throw std::runtime_error("the window did not show the saying and the author: " + lastError);
    times = Times{};
    for (int i = 0; i < kPresses; ++i) {
        times.click.push_back(press());
        times.get.push_back(get());
    }
    return times;
}

void report(const Times& t, const std::string& label, bool goals) {
    const double clickMedian = median(t.click) * 1e3;
    const double getMedian = median(t.get) * 1e3;
    const double clickP99 = percentile(t.click, 0.99) * 1e3;
    const double getP99 = percentile(t.get, 0.99) * 1e3;
    reportFigure("click to both lines" + label + ", median", clickMedian, "ms");
    reportFigure("click to both lines" + label + ", 99th percentile", clickP99, "ms");
    reportFigure("GET alone" + label + ", median", getMedian, "ms");
    reportFigure("GET alone" + label + ", 99th percentile", getP99, "ms");
    reportFigure("  click handler returns" + label + ", median", median(t.handler) * 1e3, "ms");
    reportFigure("  press finished (lines in the box)" + label + ", median",
                 median(t.finished) * 1e3, "ms");
    reportFigure("  then painted" + label + ", median", median(t.paint) * 1e3, "ms");
    const std::string medianWhat = "window adds over the GET" + label + ", median";
    const std::string p99What = "window adds over the GET" + label + ", 99th percentile";
    if (goals) {
        reportGoal(medianWhat, clickMedian - getMedian, "ms", Better::lower, 0.5);
        reportGoal(p99What, clickP99 - getP99, "ms", Better::lower, 0.5);
    } else {
        reportFigure(medianWhat, clickMedian - getMedian, "ms");
        reportFigure(p99What, clickP99 - getP99, "ms");
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    try {
        const LoopbackServer server(contentLengthAnswer(sayingPage(20 * 1024, 300)),
                                    LoopbackServer::AfterAnswer::keepOpen);
        report(measure(server, ClientOptions{}), "", true);
        // The same without the 1 ms wait before each reuse, which bounds both.
        ClientOptions noProbeWait;
        noProbeWait.probeWait = std::chrono::milliseconds(0);
        report(measure(server, noProbeWait), " (probeWait=0)", false);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "click bench: %s\n", e.what());
        return 1;
    }
    return 0;
}

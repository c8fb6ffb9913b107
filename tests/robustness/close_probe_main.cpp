// The program's window exactly as the program runs it (its window module,
// loaded the same way), with a way for a test to close it at a moment of its
// choosing: SIGUSR1 closes the window as its close box would. Once the
// window is up, the probe clicks its button; with --close-at-once the window
// is closed in the same turn of the event loop, while the request is still
// starting.
//
//   zorivel_close_probe --url URL [--close-at-once]
//
// Prints "clicked" once the press has started.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/window_loader.h"

namespace {

int closePipe[2] = {-1, -1};
bool closeAtOnce = false;

void askToClose(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(closePipe[1], &byte, 1);
}

// Runs as the window's application object is made, before the window exists:
// what it schedules runs once the event loop does, with the window shown.
void armProbe() {
    QTimer::singleShot(0, [] {
        QWidget* window = nullptr;
        QAbstractButton* button = nullptr;
        for (QWidget* candidate : QApplication::topLevelWidgets()) {
            button = candidate->findChild<QAbstractButton*>(QStringLiteral("sButton1"));
            if (button) {
                window = candidate;
                break;
            }
        }
        if (!button) {
            std::fputs("close probe: no window with sButton1\n", stderr);
            QCoreApplication::exit(4);
            return;
        }
        auto* closeRequest = new QSocketNotifier(closePipe[0], QSocketNotifier::Read, window);
        QObject::connect(closeRequest, &QSocketNotifier::activated, window, [window] {
            char byte;
            while (read(closePipe[0], &byte, 1) > 0) {
            }
            window->close();
        });
        QTest::mouseClick(button, Qt::LeftButton);
        std::puts("clicked");
        std::fflush(stdout);
        if (closeAtOnce)
            window->close();
    });
}

}  // namespace

int main(int argc, char* argv[]) {
    std::string url;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--url") == 0 && i + 1 < argc)
            url = argv[++i];
        else if (std::strcmp(argv[i], "--close-at-once") == 0)
            closeAtOnce = true;
    }
    if (pipe2(closePipe, O_CLOEXEC | O_NONBLOCK) < 0)
        return 3;
    struct sigaction action {};
    action.sa_handler = askToClose;
    sigaction(SIGUSR1, &action, nullptr);

    qAddPreRoutine(armProbe);
    return zorivel::app::loadAndRunWindow(argv[0], {}, url, false);
}

// The program's window as main() runs it, with a way for a test to close it
// at a moment of its choosing: SIGUSR1 closes the window as its close box
// would. With --close-at-once the window is closed in the same turn of the
// event loop as the click, while the request is still starting.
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
#include <cstdio>
#include <cstring>
#include <string>

#include "app/Unit1.h"
#include "app/app_icon.h"

namespace {

int closePipe[2] = {-1, -1};

void askToClose(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(closePipe[1], &byte, 1);
}

}  // namespace

int main(int argc, char* argv[]) {
    std::string url;
    bool closeAtOnce = false;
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

    QApplication application(argc, argv);
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Зоривель"));
    QGuiApplication::setWindowIcon(appIcon());
    TForm1 Form1(url);
    Form1.show();

    QSocketNotifier closeRequest(closePipe[0], QSocketNotifier::Read);
    QObject::connect(&closeRequest, &QSocketNotifier::activated, &Form1, [&Form1] {
        char byte;
        while (read(closePipe[0], &byte, 1) > 0) {
        }
        Form1.close();
    });
    QTimer::singleShot(0, &Form1, [&Form1, closeAtOnce] {
        auto* button = Form1.findChild<QAbstractButton*>(QStringLiteral("sButton1"));
        QTest::mouseClick(button, Qt::LeftButton);
        std::puts("clicked");
        std::fflush(stdout);
        if (closeAtOnce)
            Form1.close();
    });
    return QApplication::exec();
}

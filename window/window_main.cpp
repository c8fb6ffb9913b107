#include "window/window_main.h"

#include <QApplication>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "retrieval/error_line.h"
#include "window/Unit1.h"
#include "window/app_icon.h"
#include "window/platform_failure.h"
#include "window/verbose_errors.h"

namespace zorivel::window {

int runWindow(int argc, char** argv, const std::string& url, bool verbose) {
    // The name Qt's messages and paths use, whatever the program file is called.
    QCoreApplication::setApplicationName(QString::fromUtf8(
        zorivel::kProgramName.data(), static_cast<int>(zorivel::kProgramName.size())));
    std::optional<PlatformFailureGuard> platformGuard(std::in_place);
    QApplication application(argc, argv);
    platformGuard.reset();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Зоривель"));
    QGuiApplication::setWindowIcon(appIcon());
    // The menu entry's name, so Wayland compositors match the window to it.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.zorivel.Zorivel"));
    int status = 0;
    {
        TForm1 Form1(url);
        if (verbose) {
            reportDiscardedErrors(Form1, std::cerr);
        }
        Form1.show();
        status = QApplication::exec();
    }
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        // Qt's Wayland plugin (6.4) may wait for ever for its event thread
        // when the application object goes: the window closes and the process
        // stays (seen on weston every other run). The window is gone and its
        // request let go; what is left the system takes back.
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}

}  // namespace zorivel::window

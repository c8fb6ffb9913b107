#include "window/window_main.h"

#include <QApplication>
#include <QString>
#include <iostream>

#include "retrieval/error_line.h"
#include "window/Unit1.h"
#include "window/app_icon.h"
#include "window/verbose_errors.h"

namespace zorivel::app {

int runWindow(int argc, char** argv, const std::string& url, bool verbose) {
    // The name Qt's messages and paths use, whatever the program file is called.
    QCoreApplication::setApplicationName(QString::fromUtf8(
        zorivel::kProgramName.data(), static_cast<int>(zorivel::kProgramName.size())));
    QApplication application(argc, argv);
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Зоривель"));
    QGuiApplication::setWindowIcon(appIcon());
    // The menu entry's name, so Wayland compositors match the window to it.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.zorivel.Zorivel"));
    TForm1 Form1(url);
    if (verbose) {
        reportDiscardedErrors(Form1, std::cerr);
    }
    Form1.show();
    return QApplication::exec();
}

}  // namespace zorivel::app

/*
 * Sets up the application before the icon and window that need it, then runs the event loop; the
 * window is destroyed before the application.
 */
#include "app/window_main.h"

#include <QApplication>
#include <QString>

#include "app/Unit1.h"
#include "app/app_icon.h"

namespace zorivel::app {

int runWindow(int argc, char** argv, const std::string& url) {
    QApplication application(argc, argv);
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Зоривель"));
    QGuiApplication::setWindowIcon(appIcon());
    TForm1 Form1(url);
    Form1.show();
    return QApplication::exec();
}

}  // namespace zorivel::app

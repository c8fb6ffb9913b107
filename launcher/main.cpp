#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <iostream>
#include <string>

#include "launcher/command_line.h"
#include "launcher/display_check.h"
#include "launcher/terminal_mode.h"
#include "launcher/window_loader.h"

using zorivel::app::CommandLine;

int main(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    // Decided before any application object exists: only the window needs a display.
    const CommandLine commandLine = zorivel::app::parseCommandLine(arguments);
    QCoreApplication::setApplicationName(QString::fromUtf8(zorivel::app::kProgramName));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZORIVEL_VERSION));

    if (commandLine.action != CommandLine::Action::ShowWindow) {
        const QCoreApplication application(argc, argv);
        return zorivel::app::runWithoutWindow(commandLine, std::cout, std::cerr);
    }

    if (const std::string problem = zorivel::app::missingDisplay(); !problem.empty()) {
        std::cerr << zorivel::app::kProgramName << ": " << problem << '\n';
        return 1;
    }
    return zorivel::app::loadAndRunWindow(argc, argv, commandLine.url, commandLine.verbose);
}

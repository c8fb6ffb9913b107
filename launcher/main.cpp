#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "launcher/command_line.h"
#include "launcher/config_file.h"
#include "launcher/display_check.h"
#include "launcher/output.h"
#include "launcher/qt_options.h"
#include "launcher/terminal_mode.h"
#include "launcher/window_loader.h"
#include "retrieval/error_line.h"

using namespace zorivel::app;

int main(int argc, char* argv[]) {
    const ClosedStandardDescriptors closed = takeClosedStandardDescriptors();
    Output out(STDOUT_FILENO, closed.output);
    Output err(STDERR_FILENO, closed.errors);
    // A reader that goes away is a write error like any other, not a signal.
    signal(SIGPIPE, SIG_IGN);

    const CommandLine commandLine = parseCommandLine(std::vector<std::string>(argv, argv + argc));
    if (commandLine.action != CommandLine::Action::Print &&
        commandLine.action != CommandLine::Action::ShowWindow) {
        return answerWithoutFetching(commandLine, out, err);
    }

    // The file is read even when --url decides the address, so that a broken
    // one is heard of on every run, not only on the runs without --url.
    std::optional<zorivel::http::Url> configured;
    try {
        configured = configuredSayingsUrl(std::getenv);
    } catch (const std::exception& e) {  // a configuration file that cannot be used
        err.write(zorivel::errorLine(e.what()));
        return kUsageError;
    }
    const zorivel::http::Url url =
        commandLine.url ? *commandLine.url : configured.value_or(builtInSayingsUrl());
    if (commandLine.action == CommandLine::Action::Print) {
        return printSayings(url, commandLine.count, out, err);
    }

    // The window's own platform options decide where it opens, as Qt reads them.
    if (!choosesPlatformOrDisplay(commandLine.qtOptions)) {
        if (const std::string problem = missingDisplay(); !problem.empty()) {
            err.write(zorivel::errorLine(problem));
            return kFailed;
        }
    }
    signal(SIGPIPE, SIG_DFL);
    return loadAndRunWindow(argv[0], commandLine.qtOptions, zorivel::http::formatUrl(url),
                            commandLine.verbose);
}

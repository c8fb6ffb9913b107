#include "launcher/terminal_mode.h"

#include <ostream>
#include <string>

#include "launcher/error_line.h"
#include "retrieval/http/http_client.h"
#include "retrieval/plain_text_box.h"
#include "retrieval/press.h"

namespace zorivel::app {

namespace {

constexpr int kFailed = 1;
constexpr int kUsageError = 2;

}  // namespace

int printSayings(const std::string& url, int count, std::ostream& out, std::ostream& err) {
    http::HttpClient client;
    PlainTextBox box;
    int status = 0;
    for (int i = 0; i < count; ++i) {
        const auto error = press(box, [&] { return client.get(url); });
        if (error) {
            err << kProgramName << ": " << oneLine(*error) << '\n' << std::flush;
            status = kFailed;
        } else {
            out << box.utf8Text() << std::flush;
        }
    }
    return status;
}

int runWithoutWindow(const CommandLine& commandLine, std::ostream& out, std::ostream& err) {
    switch (commandLine.action) {
        case CommandLine::Action::ShowHelp:
            out << helpText().toStdString() << std::flush;
            return 0;
        case CommandLine::Action::ShowVersion:
            out << versionText().toStdString() << std::flush;
            return 0;
        case CommandLine::Action::UsageError:
            err << kProgramName << ": " << oneLine(commandLine.error.toStdString()) << '\n'
                << "Try '" << kProgramName << " --help' for more information.\n"
                << std::flush;
            return kUsageError;
        case CommandLine::Action::Print:
            return printSayings(commandLine.url, commandLine.count, out, err);
        case CommandLine::Action::ShowWindow:
            break;
    }
    err << kProgramName << ": this action needs the window\n";
    return kUsageError;
}

}  // namespace zorivel::app

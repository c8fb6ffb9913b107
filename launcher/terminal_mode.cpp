/*
 * Serves the runs that open no window and turns their outcome into an exit status. Text for
 * standard output goes through writeOrFail, which reports a failed write on err; error messages go
 * to err directly, and their own failures do not change the status.
 */
#include "launcher/terminal_mode.h"

#include <string>

#include "launcher/terminal_text.h"
#include "retrieval/error_line.h"
#include "retrieval/http/http_client.h"
#include "retrieval/plain_text_box.h"
#include "retrieval/press.h"

namespace zorivel::app {

namespace {

int writeOrFail(Output& out, Output& err, std::string_view text) {
    if (out.write(text))
        return kSucceeded;
    err.write(errorLine("cannot write output: " + out.failure()));
    return kFailed;
}

}  // namespace

int answerWithoutFetching(const CommandLine& commandLine, Output& out, Output& err) {
    switch (commandLine.action) {
        case CommandLine::Action::ShowHelp:
            return writeOrFail(out, err, helpText());
        case CommandLine::Action::ShowVersion:
            return writeOrFail(out, err, versionText());
        case CommandLine::Action::UsageError:
            err.write(errorLine(commandLine.error) + "Try '" + std::string(kProgramName) +
                      " --help' for more information.\n");
            return kUsageError;
        case CommandLine::Action::Print:
        case CommandLine::Action::ShowWindow:
            break;
    }
    // main sends these two actions elsewhere, so only a wrong call gets here.
    err.write(errorLine("this action fetches a saying"));
    return kUsageError;
}

int printSayings(const http::Url& url, int count, Output& out, Output& err) {
    http::HttpClient client;
    PlainTextBox box;
    int status = kSucceeded;
    // A count of zero or less fetches nothing and succeeds.
    for (int i = 0; i < count; ++i) {
        if (const auto error = press(box, [&] { return client.get(url); })) {
            err.write(errorLine(*error));
            // A failed press does not end the run: if the second of three fails, the other two are
            // still printed and the status is 1.
            status = kFailed;
            continue;
        }
        std::string lines;
        for (const PlainTextBox::Line& line : box.lines()) {
            lines += terminalLine(line.text);
            lines += '\n';
        }
        if (writeOrFail(out, err, lines) != kSucceeded)
            return kFailed;
    }
    return status;
}

}  // namespace zorivel::app

#pragma once

#include <optional>
#include <string>
#include <vector>

#include "retrieval/http/url.h"

namespace zorivel::app {

// What the command line asks for. Reading it needs nothing but the words,
// so the program can choose between the window and the terminal before it
// loads anything.
struct CommandLine {
    enum class Action { ShowWindow, Print, ShowHelp, ShowVersion, UsageError };

    Action action = Action::ShowWindow;
    // The sayings page that --url gives; without it the configuration or
    // the built-in address decides.
    std::optional<http::Url> url;
    // Presses in terminal mode.
    int count = 1;
    // The window writes the errors it discards to standard error.
    bool verbose = false;
    // Qt's own options, for the window's QApplication as they were given.
    std::vector<std::string> qtOptions;
    // What is wrong, for a usage error.
    std::string error;
};

// The address built into the program, checked by the build with the same
// parser.
http::Url builtInSayingsUrl();

// Reads the arguments, the program name first, as main received them, in
// the GNU manner (getopt_long: options and operands in any order, long
// options abbreviated while unambiguous, "--" ends the options).
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

// The texts of --help and --version.
std::string helpText();
std::string versionText();

}  // namespace zorivel::app

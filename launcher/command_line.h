#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <string_view>

namespace zorivel::app {

// What the command line asks for. Reading it needs no application object,
// so the program can choose between the window and the terminal before it
// creates one.
struct CommandLine {
    enum class Action { ShowWindow, Print, ShowHelp, ShowVersion, UsageError };

    Action action = Action::ShowWindow;
    // The sayings page: the address built in, unless --url gives another.
    std::string url;
    // Presses in terminal mode.
    int count = 1;
    // The window writes the errors it discards to standard error.
    bool verbose = false;
    // What is wrong, for a usage error.
    QString error;
};

// The program's name on the command line and in its messages.
inline constexpr std::string_view kProgramName = "zorivel";

// The address built into the program.
std::string builtInSayingsUrl();

// True for an address the client can fetch: "http://host[:port]/path".
bool isSayingsAddress(std::string_view address);

// Reads the arguments, the program name first, as main received them.
CommandLine parseCommandLine(const QStringList& arguments);

// The texts of --help and --version, in Qt's usual layout. Need the
// application object.
QString helpText();
QString versionText();

}  // namespace zorivel::app

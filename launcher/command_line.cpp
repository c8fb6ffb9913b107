/*
 * Turns the program's words into one CommandLine and builds the texts for help and version. Qt's
 * options are set aside first, getopt_long scans the rest into local flags and pointers, and only
 * after the whole scan are the values checked and the action chosen. A mistake by the user comes
 * back as a UsageError result with its text, not as an exception. The scan works through getopt's
 * global variables, so two parses must not run at the same time.
 */
#include "launcher/command_line.h"

#include <getopt.h>

#include <charconv>
#include <exception>

#include "launcher/qt_options.h"
#include "retrieval/error_line.h"

namespace zorivel::app {

namespace {

// Options without a short form start at 1000, above any character code, so they cannot collide
// with a letter. Help and version use their letters as codes, so -h and --help reach the same
// case.
enum Option : int { kPrint = 1000, kCount, kUrl, kVerbose, kHelp = 'h', kVersion = 'v' };

// With a null flag pointer getopt_long returns the entry's code. The last entry, all null and
// zero, ends the table and must stay last.
constexpr option kOptions[] = {
    {"print", no_argument, nullptr, kPrint},
    {"count", required_argument, nullptr, kCount},
    {"url", required_argument, nullptr, kUrl},
    {"verbose", no_argument, nullptr, kVerbose},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};
// Leading ':' so that getopt_long reports a missing value apart from an
// unknown option; it writes nothing itself (opterr = 0).
constexpr char kShortOptions[] = ":hv";

CommandLine usageError(std::string error) {
    CommandLine result;
    result.action = CommandLine::Action::UsageError;
    result.error = std::move(error);
    return result;
}

// Gives the full name even when the user abbreviated: "--cou" is reported as "--count". The word
// as typed is used only when no entry has the code.
std::string optionName(int code, const std::string& word) {
    for (const option& o : kOptions) {
        if (o.name != nullptr && o.val == code)
            return std::string("--") + o.name;
    }
    return word;
}

}  // namespace

// Parses anew on each call; parseUrl reports a bad address by throwing.
http::Url builtInSayingsUrl() {
    return http::parseUrl(ZORIVEL_SAYINGS_URL);
}

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    if (arguments.empty())
        return usageError("no program name among the arguments");
    // This must precede getopt_long, which would take a word such as -platform for a bundle of
    // short options starting with -p.
    SplitArguments split = splitQtOptions(arguments);
    if (!split.missingValue.empty())
        return usageError("option '" + split.missingValue + "' of Qt needs a value");

    // getopt_long permutes the words it is given, so it gets copies.
    std::vector<std::string> words = std::move(split.ours);
    // These pointers lead into words, and url and count below will too, so words must not be
    // changed or resized until the function returns.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    // Ends the array with a null as main's own argv does; argc leaves it out.
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());
    // Reads through argv, not words, because getopt_long reorders the pointers and its indexes
    // refer to that order.
    const auto word = [&](int i) -> std::string { return argv[static_cast<std::size_t>(i)]; };

    bool print = false, help = false, version = false, verbose = false;
    // Null means the option was not given, which differs from an empty value as in "--url=". When
    // an option is repeated, the last value wins.
    const char* url = nullptr;
    const char* count = nullptr;
    optind = 0;  // a fresh scan, also when called more than once
    opterr = 0;
    for (;;) {
        const int code = getopt_long(argc, argv.data(), kShortOptions, kOptions, nullptr);
        if (code == -1)
            break;
        switch (code) {
            case kPrint:
                print = true;
                break;
            case kCount:
                count = optarg;
                break;
            case kUrl:
                url = optarg;
                break;
            case kVerbose:
                verbose = true;
                break;
            case kHelp:
                help = true;
                break;
            case kVersion:
                version = true;
                break;
            // With "--count" as the last word, optopt holds 1001, and the message names --count.
            case ':':
                return usageError("option '" + optionName(optopt, word(optind - 1)) +
                                  "' needs a value");
            default:
                // For "--print=x" optopt holds 1000, the code of the option that was given a
                // value.
                if (optopt >= kPrint)
                    return usageError("option '" + optionName(optopt, word(optind - 1)) +
                                      "' takes no value");
                if (optopt != 0)
                    return usageError(std::string("unknown option '-") + static_cast<char>(optopt) +
                                      "'");
                // A long option that matches nothing, or more than one entry, leaves optopt at 0,
                // so only the word itself can be shown: "--ver" fits both --verbose and --version.
                return usageError("unknown or ambiguous option '" + word(optind - 1) + "'");
        }
    }
    // Help is answered before operands and values are looked at, so "--help --url=bad" still shows
    // it, and it wins over --version. An error met during the scan has already returned.
    if (help) {
        CommandLine result;
        result.action = CommandLine::Action::ShowHelp;
        return result;
    }
    if (version) {
        CommandLine result;
        result.action = CommandLine::Action::ShowVersion;
        return result;
    }
    // By now getopt_long has moved the operands behind the options, so optind is the index of the
    // first one, also after "--".
    if (optind < argc)
        return usageError("unexpected argument '" + word(optind) + "'");

    CommandLine result;
    if (url != nullptr) {
        try {
            // The parser's own reason becomes the usage error, with the option's name in front.
            result.url = http::parseUrl(url);
        } catch (const std::exception& e) {
            return usageError(std::string("--url: ") + e.what());
        }
    }
    if (count != nullptr) {
        // Checked before the number is read, so "--count=abc" without --print is told about
        // --print.
        if (!print)
            return usageError("--count needs --print");
        const std::string_view text = count;
        const auto [end, problem] =
            std::from_chars(text.data(), text.data() + text.size(), result.count);
        // Each test catches something else: "abc" or 99999999999 sets problem, "5x" leaves end
        // short of the text, and "0" or "-3" is below 1. "+3" fails as well, since from_chars
        // takes no plus sign.
        if (problem != std::errc() || end != text.data() + text.size() || result.count < 1)
            return usageError("--count needs a whole number of at least 1, not '" +
                              std::string(text) + "'");
    }
    // Verbose and Qt's options are carried along for both actions; giving them with --print is no
    // error.
    result.verbose = verbose;
    result.qtOptions = std::move(split.qt);
    result.action = print ? CommandLine::Action::Print : CommandLine::Action::ShowWindow;
    return result;
}

std::string helpText() {
    const std::string name(kProgramName);
    std::string text = "Usage: " + name + " [OPTION]... [QT-OPTION]...\n";
    text +=
        "Show a random saying and its author, fetched from the sayings page: in a window,\n"
        "or with --print on standard output.\n"
        "\n"
        "      --print        print the saying on one line and its author on the next;\n"
        "                       no window\n"
        "      --count=N      with --print: fetch N sayings one after another (default 1)\n"
        "      --url=URL      fetch the sayings page from URL, of the form\n"
        "                       http://host[:port]/path or https://host[:port]/path\n"
        "      --verbose      in the window, write each error it discards to standard\n"
        "                       error\n"
        "  -h, --help         display this help and exit\n"
        "  -v, --version      output version information and exit\n"
        "\n"
        "Qt's own options for the window, such as -platform NAME, -display DISPLAY,\n"
        "-style NAME or -qwindowgeometry WxH+X+Y, are passed to it unchanged.\n"
        "\n"
        "The address is URL when given; else url= from the first zorivel/zorivel.conf\n"
        "under $XDG_CONFIG_HOME (~/.config), then $XDG_CONFIG_DIRS (/etc/xdg), that sets\n"
        "it; else ";
    // The address is parsed and formatted again, so help shows it in formatUrl's form.
    text += http::formatUrl(builtInSayingsUrl()) + ".\n";
    text +=
        "\n"
        "Exit status: 0 if all went well, 1 if a saying could not be fetched, the window\n"
        "could not open or the output could not be written, 2 for a wrong command line\n"
        "or configuration.\n"
        "\n";
    // A package's maintainer knows what the package changed and passes on
    // what belongs upstream.
    text += ZORIVEL_PACKAGED ? "Report bugs to the maintainer of your " + name +
                                   " package (see dpkg -s " + name + ").\n"
                             : "Report bugs to: " + std::string(ZORIVEL_BUG_REPORTS) + "\n";
    return text;
}

// ZORIVEL_VERSION must be a string literal, since it is joined to its neighbours at compile time.
std::string versionText() {
    return std::string(kProgramName) + " " ZORIVEL_VERSION "\n" +
           "Licence MIT: you are free to use, change and pass it on.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

}  // namespace zorivel::app

#include "launcher/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>

namespace zorivel::app {

namespace {

const QString kPrint = QStringLiteral("print");
const QString kCount = QStringLiteral("count");
const QString kUrl = QStringLiteral("url");
const QString kVerbose = QStringLiteral("verbose");

void describeOptions(QCommandLineParser& parser) {
    parser.setApplicationDescription(
        QStringLiteral("Shows a random saying and its author, fetched from the sayings page."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(QCommandLineOption(
        kPrint, QStringLiteral("Print the saying and its author to standard output; no window.")));
    parser.addOption(QCommandLineOption(
        kCount, QStringLiteral("With --print: fetch <N> sayings one after another (default 1)."),
        QStringLiteral("N")));
    parser.addOption(QCommandLineOption(
        kUrl,
        QStringLiteral("Fetch the sayings page from <URL>, of the form http://host[:port]/path "
                       "(default %1).")
            .arg(QString::fromStdString(builtInSayingsUrl())),
        QStringLiteral("URL")));
    parser.addOption(QCommandLineOption(
        kVerbose, QStringLiteral("Write each error the window discards to standard error, one "
                                 "line each; the window stays as silent as without it.")));
}

bool isHostCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

bool isPort(std::string_view digits) {
    if (digits.empty() || digits.size() > 5) {
        return false;
    }
    int value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    return value >= 1 && value <= 65535;
}

CommandLine usageError(QString error) {
    CommandLine result;
    result.action = CommandLine::Action::UsageError;
    result.error = std::move(error);
    return result;
}

}  // namespace

std::string builtInSayingsUrl() {
    return ZORIVEL_SAYINGS_URL;
}

bool isSayingsAddress(std::string_view address) {
    constexpr std::string_view scheme = "http://";
    if (!address.starts_with(scheme)) {
        return false;
    }
    address.remove_prefix(scheme.size());

    const std::size_t pathStart = address.find('/');
    if (pathStart == std::string_view::npos) {
        return false;
    }
    std::string_view authority = address.substr(0, pathStart);
    const std::string_view path = address.substr(pathStart);

    if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
        if (!isPort(authority.substr(colon + 1))) {
            return false;
        }
        authority = authority.substr(0, colon);
    }
    if (authority.empty()) {
        return false;
    }
    for (const char c : authority) {
        if (!isHostCharacter(c)) {
            return false;
        }
    }
    // The path goes into the request line as it is: no spaces, no controls.
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F) {
            return false;
        }
    }
    return true;
}

CommandLine parseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    describeOptions(parser);
    if (!parser.parse(arguments)) {
        return usageError(parser.errorText());
    }
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        CommandLine result;
        result.action = CommandLine::Action::ShowHelp;
        return result;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        CommandLine result;
        result.action = CommandLine::Action::ShowVersion;
        return result;
    }
    if (const QStringList extra = parser.positionalArguments(); !extra.isEmpty()) {
        return usageError(QStringLiteral("Unexpected argument '%1'.").arg(extra.first()));
    }

    CommandLine result;
    result.url = builtInSayingsUrl();
    if (parser.isSet(kUrl)) {
        const QString url = parser.value(kUrl);
        result.url = url.toStdString();
        if (!isSayingsAddress(result.url)) {
            return usageError(
                QStringLiteral("The address '%1' is not of the form http://host[:port]/path.")
                    .arg(url));
        }
    }
    if (parser.isSet(kCount)) {
        if (!parser.isSet(kPrint)) {
            return usageError(QStringLiteral("--count needs --print."));
        }
        bool isNumber = false;
        const QString count = parser.value(kCount);
        result.count = count.toInt(&isNumber);
        if (!isNumber || result.count < 1) {
            return usageError(
                QStringLiteral("--count needs a whole number of at least 1, not '%1'.").arg(count));
        }
    }
    result.verbose = parser.isSet(kVerbose);
    result.action =
        parser.isSet(kPrint) ? CommandLine::Action::Print : CommandLine::Action::ShowWindow;
    return result;
}

QString helpText() {
    QCommandLineParser parser;
    describeOptions(parser);
    return parser.helpText();
}

QString versionText() {
    return QCoreApplication::applicationName() + u' ' + QCoreApplication::applicationVersion() +
           u'\n';
}

}  // namespace zorivel::app

#include "launcher/qt_options.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace zorivel::app {

namespace {

// The options QApplication takes out of its argv, as Qt 6 reads them: the
// common ones, the widgets' style options and the X11 platform's (read only
// there, harmless elsewhere). tests/launcher/qt_options_test.cpp holds the
// list against Qt itself.
// clang-format off
constexpr std::array<std::string_view, 17> kWithValue = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "session", "qmljsdebugger",
    "qwindowgeometry", "qwindowicon", "qwindowtitle",
    "style", "stylesheet",
    "display", "geometry", "title", "icon", "name", "visual"};
// Of those, the ones Qt also takes as a single word "-name=value".
constexpr std::array<std::string_view, 3> kJoinedValue = {"style", "stylesheet", "qmljsdebugger"};
constexpr std::array<std::string_view, 6> kFlags = {
    "reverse", "testability", "widgetcount", "qdevel",
    "nograb", "dograb"};
// clang-format on

// Our own options that take their value from the next word.
constexpr std::array<std::string_view, 2> kOursWithValue = {"url", "count"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The option's name without its one or two dashes; empty for a word that is
// no single-word option.
std::string_view nameOf(std::string_view word) {
    if (word.starts_with("--"))
        return word.substr(2);
    if (word.starts_with('-'))
        return word.substr(1);
    return {};
}

// "--url" and what getopt_long takes for it ("--u", "--ur"): the next word is its value.
bool oursTakesNextWord(std::string_view word) {
    if (!word.starts_with("--") || word.find('=') != std::string_view::npos)
        return false;
    const std::string_view name = word.substr(2);
    return !name.empty() &&
           std::any_of(kOursWithValue.begin(), kOursWithValue.end(),
                       [&](std::string_view ours) { return ours.starts_with(name); });
}

}  // namespace

SplitArguments splitQtOptions(const std::vector<std::string>& arguments) {
    SplitArguments split;
    if (arguments.empty())
        return split;
    split.ours.push_back(arguments.front());
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        if (word == "--") {
            split.ours.insert(split.ours.end(), arguments.begin() + static_cast<long>(i),
                              arguments.end());
            break;
        }
        const std::string_view name = nameOf(word);
        const std::size_t equals = name.find('=');
        if (oursTakesNextWord(word)) {
            split.ours.push_back(word);
            if (i + 1 < arguments.size())
                split.ours.push_back(arguments[++i]);
        } else if (contains(kFlags, name) || (equals != std::string_view::npos &&
                                              contains(kJoinedValue, name.substr(0, equals)))) {
            split.qt.push_back(word);
        } else if (contains(kWithValue, name)) {
            if (i + 1 == arguments.size()) {
                split.missingValue = word;
                break;
            }
            split.qt.push_back(word);
            split.qt.push_back(arguments[++i]);
        } else {
            split.ours.push_back(word);
        }
    }
    return split;
}

bool choosesPlatformOrDisplay(const std::vector<std::string>& qtOptions) {
    return std::any_of(qtOptions.begin(), qtOptions.end(), [](const std::string& word) {
        const std::string_view name = nameOf(word);
        return name == "platform" || name == "display";
    });
}

}  // namespace zorivel::app

#pragma once

#include <string>
#include <vector>

namespace zorivel::app {

// The arguments of one run, split: Qt's own options (and their values) go to
// the window's QApplication unchanged; the rest is the program's own command
// line, read with getopt_long.
struct SplitArguments {
    std::vector<std::string> ours;  // the program's name first
    std::vector<std::string> qt;
    // A Qt option at the end without the value it takes; empty when none.
    std::string missingValue;
};

// Qt's options are single words such as "-platform NAME", "-style=NAME" or
// "-reverse", also written with two dashes as Qt accepts them. A value given
// to one of our own options ("--url -style") stays ours, and nothing after
// "--" is taken for Qt.
SplitArguments splitQtOptions(const std::vector<std::string>& arguments);

// True when the Qt options choose the platform or the display themselves,
// so that the window is left to Qt even where no display is set.
bool choosesPlatformOrDisplay(const std::vector<std::string>& qtOptions);

}  // namespace zorivel::app

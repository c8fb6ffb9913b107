// The launcher's list of Qt's options against Qt itself: every word the
// launcher hands to the window is one the window's QApplication takes out
// of its argv, so none of them is lost or left over.
#include <gtest/gtest.h>

#include <QApplication>
#include <string>
#include <vector>

#include "launcher/qt_options.h"

namespace zorivel::app {
namespace {

TEST(QtOptions, QApplicationTakesEveryWordTheLauncherPassesOn) {
    // Each option as a user may write it, with a harmless value. The X11
    // platform's own options (-display, -geometry, -title, -icon, -name,
    // -visual, -nograb, -dograb) are read only by that platform, so they
    // are not tried on the offscreen one.
    const std::vector<std::string> words = {
        "zorivel",
        "--print",
        "-platform",
        "offscreen",
        "-style",
        "Fusion",
        "-style=Fusion",
        "--style=Fusion",
        "-stylesheet",
        "none.qss",
        "-stylesheet=none.qss",
        "-reverse",
        "--reverse",
        "-widgetcount",
        "-qdevel",
        "-qwindowgeometry",
        "300x200+10+10",
        "-qwindowtitle",
        "title",
        "-qwindowicon",
        "icon.png",
        "-platformtheme",
        "none",
        "-platformpluginpath",
        "/nonexistent",
        "-plugin",
        "none",
        "-session",
        "none",
        "--url",
        "http://127.0.0.1/",
    };
    const SplitArguments split = splitQtOptions(words);
    ASSERT_EQ(split.ours,
              (std::vector<std::string>{"zorivel", "--print", "--url", "http://127.0.0.1/"}));
    ASSERT_EQ(split.missingValue, "");

    std::vector<std::string> qtWords{"zorivel"};
    qtWords.insert(qtWords.end(), split.qt.begin(), split.qt.end());
    std::vector<char*> argv;
    for (std::string& word : qtWords)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(qtWords.size());
    const QApplication application(argc, argv.data());

    std::vector<std::string> left(argv.begin() + 1, argv.begin() + argc);
    EXPECT_EQ(left, std::vector<std::string>{});
}

}  // namespace
}  // namespace zorivel::app

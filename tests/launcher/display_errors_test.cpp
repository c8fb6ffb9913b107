// The program started for its window where no window can open: one line
// that says why, exit 1, never Qt's abort.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/display_check.h"
#include "tests/support/child_process.h"

namespace zorivel::testing {
namespace {

using namespace std::chrono_literals;
using Words = std::vector<std::string>;

// A local X display number nothing serves.
std::string unusedXDisplay() {
    for (int n = 3000 + getpid() % 1000;; ++n) {
        if (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n))) {
            return ":" + std::to_string(n);
        }
    }
}

struct WindowStart {
    std::optional<int> exitCode;
    std::string err;
};

// The program started for its window, with the display variables given and
// none of the caller's.
WindowStart startWindow(Words environment) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"}) {
        bool given = false;
        for (const std::string& entry : environment) {
            given = given || entry.starts_with(std::string(name) + "=");
        }
        if (!given) {
            environment.emplace_back(name);
        }
    }
    ChildProcess program({ZORIVEL_PROGRAM},
                         {.environment = environment, .outputFd = 1, .discardErrors = false});
    WindowStart run;
    run.exitCode = program.waitForExit(30s);
    run.err = program.readErrors();
    return run;
}

TEST(DisplayCheck, LocalXDisplaySocket) {
    struct Row {
        const char* display;
        const char* socket;  // empty: not a local display
    };
    for (const Row& row : {
             Row{":0", "/tmp/.X11-unix/X0"},
             Row{":12.1", "/tmp/.X11-unix/X12"},
             Row{"unix:3", "/tmp/.X11-unix/X3"},
             Row{"localhost:10.0", ""},  // forwarded over ssh: TCP
             Row{"example.org:0", ""},
             Row{"99", ""},
             Row{":", ""},
             Row{":x1", ""},
             Row{":.0", ""},
         }) {
        EXPECT_EQ(app::localXDisplaySocket(row.display).value_or(""), row.socket) << row.display;
    }
}

TEST(DisplayCheck, WaylandDisplaySocket) {
    EXPECT_EQ(app::waylandDisplaySocket("wayland-0", "/run/user/1000"), "/run/user/1000/wayland-0");
    EXPECT_EQ(app::waylandDisplaySocket("/tmp/compositor", ""), "/tmp/compositor");
    EXPECT_EQ(app::waylandDisplaySocket("wayland-0", ""), std::nullopt);
    EXPECT_EQ(app::waylandDisplaySocket("", "/run/user/1000"), std::nullopt);
}

// A display named but not there: one line that names it, before Qt is ever
// loaded.
TEST(DisplayErrors, DisplayThatDoesNotAnswer) {
    const std::string x = unusedXDisplay();
    const std::string runtime = std::filesystem::temp_directory_path().string();
    const std::string wayland = "zorivel-no-compositor-" + std::to_string(getpid());
    struct Row {
        Words environment;
        std::string expected;
    };
    for (const Row& row : {
             Row{{"DISPLAY=" + x}, "zorivel: cannot open display " + x + "\n"},
             Row{{"WAYLAND_DISPLAY=" + wayland, "XDG_RUNTIME_DIR=" + runtime},
                 "zorivel: cannot open Wayland display " + wayland + "\n"},
             Row{{"DISPLAY=" + x, "WAYLAND_DISPLAY=" + wayland, "XDG_RUNTIME_DIR=" + runtime},
                 "zorivel: cannot open display " + x + " nor Wayland display " + wayland + "\n"},
         }) {
        const WindowStart run = startWindow(row.environment);
        EXPECT_EQ(run.err, row.expected);
        EXPECT_EQ(run.exitCode, 1) << row.expected;
    }
}

// A platform Qt cannot open, chosen by hand: the window says so in one line
// and exits with 1, where Qt alone would abort (exit 134).
TEST(DisplayErrors, PlatformThatCannotOpen) {
    const std::string runtime = std::filesystem::temp_directory_path().string();
    struct Row {
        Words environment;
        std::string cause;
    };
    for (const Row& row : {
             Row{{"QT_QPA_PLATFORM=zorivel-no-such-platform"}, "zorivel-no-such-platform"},
             Row{{"QT_QPA_PLATFORM=wayland", "WAYLAND_DISPLAY=zorivel-no-compositor",
                  "XDG_RUNTIME_DIR=" + runtime},
                 "wl_display"},
             Row{{"QT_QPA_PLATFORM=xcb", "DISPLAY=" + unusedXDisplay()},
                 "could not connect to display"},
         }) {
        const WindowStart run = startWindow(row.environment);
        EXPECT_TRUE(run.err.starts_with("zorivel: cannot open a window: ")) << run.err;
        EXPECT_TRUE(run.err.ends_with('\n') &&
                    std::count(run.err.begin(), run.err.end(), '\n') == 1)
            << run.err;
        EXPECT_NE(run.err.find(row.cause), std::string::npos) << run.err;
        EXPECT_EQ(run.exitCode, 1) << run.err;
    }
}

}  // namespace
}  // namespace zorivel::testing

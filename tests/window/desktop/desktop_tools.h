#pragma once

#include <QImage>
#include <QRect>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zorivel::testing::desktop {

using namespace std::chrono_literals;

// Where a program lies on PATH (or the path itself, when it holds a slash);
// nothing when it is not installed.
std::optional<std::string> findProgram(const std::string& name);

// The first of `names` that is not installed, or nothing when all are.
std::optional<std::string> firstMissing(const std::vector<std::string>& names);

struct CommandResult {
    bool exited = false;
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs a short-lived tool from PATH to its end, at most `limit`. The
// environment entries set ("NAME=value") or remove ("NAME") variables.
CommandResult runTool(const std::string& name, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment = {},
                      std::chrono::milliseconds limit = 20s);

// A PNG as an image; a null image for anything else.
QImage imageFromPng(const std::string& bytes);

// The smallest rectangle that holds every pixel not of `background`.
QRect drawnArea(const QImage& image, QRgb background);

// Polls `done` every 100 ms until it holds or `limit` passes. What is
// polled lives in other processes (a window manager, a compositor), which
// give no signal to wait on.
template <typename Condition>
bool waitUntil(Condition done, std::chrono::milliseconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

}  // namespace zorivel::testing::desktop

/*
 * Helpers for tests that drive other installed programs: they look a program up on PATH, run it to
 * its end with its output caught, and turn picture bytes into an image whose drawn part can be
 * measured. A missing program comes back as a value, either an empty optional or a CommandResult
 * with the reason in `err`, so a caller can decide what to do about it.
 */
#include "desktop_tools.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "tests/support/child_process.h"

namespace zorivel::testing::desktop {

std::optional<std::string> findProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) {
        return access(name.c_str(), X_OK) == 0 ? std::optional<std::string>(name) : std::nullopt;
    }
    const char* path = std::getenv("PATH");
    std::istringstream directories(path != nullptr ? path : "/usr/bin:/bin");
    std::string directory;
    while (std::getline(directories, directory, ':')) {
        // An empty entry, as between the colons of "/bin::/usr/bin", stands for the current
        // directory.
        const std::string candidate = (directory.empty() ? "." : directory) + '/' + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::optional<std::string> firstMissing(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        if (!findProgram(name)) {
            return name;
        }
    }
    return std::nullopt;
}

CommandResult runTool(const std::string& name, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment,
                      std::chrono::milliseconds limit) {
    CommandResult result;
    const std::optional<std::string> program = findProgram(name);
    // The result keeps its defaults here, `exited` false and `exitCode` -1, the same pair that a
    // tool still running at `limit` leaves.
    if (!program) {
        result.err = name + " is not installed";
        return result;
    }
    std::vector<std::string> argv{*program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildProcess tool(argv, {.environment = environment, .outputFd = 1, .discardErrors = false});
    const std::optional<int> status = tool.waitForExit(limit);
    result.exited = status.has_value();
    result.exitCode = status.value_or(-1);
    result.out = tool.out();
    result.err = tool.err();
    return result;
}

QImage imageFromPng(const std::string& bytes) {
    return QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()),
                            static_cast<int>(bytes.size()), "PNG");
}

QRect drawnArea(const QImage& image, QRgb background) {
    QRect area;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // The mask drops alpha, so 0xFF000000 and 0x00000000 count as one colour. An image of
            // nothing but background gives a null rectangle.
            if ((image.pixel(x, y) & 0xFFFFFF) != (background & 0xFFFFFF)) {
                area |= QRect(x, y, 1, 1);
            }
        }
    }
    return area;
}

}  // namespace zorivel::testing::desktop

// zorivel-skin-pack FOLDER FILE.asz: packs a skin folder into one skin file.
#include <algorithm>
#include <exception>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tools/skin-pack/replace_file.h"
#include "window/skin/format/bounded_file.h"
#include "window/skin/format/format_error.h"
#include "window/skin/format/options_format.h"
#include "window/skin/format/packed_format.h"

using namespace zorivel::skin::format;

namespace {

constexpr char kName[] = "zorivel-skin-pack";

void printHelp() {
    std::cout << "Usage: " << kName
              << " FOLDER FILE.asz\n"
                 "Packs the files of a skin folder (Options.dat and any images beside it) into\n"
                 "one skin file, after checking that Options.dat loads as a skin. FILE.asz is\n"
                 "replaced only when the new one is complete.\n"
                 "\n"
                 "  -h, --help     display this help and exit\n"
                 "      --version  output version information and exit\n"
                 "\n"
                 "Exit status: 0 when the file was written, 1 when the folder or the file\n"
                 "could not be used, 2 for a wrong command line.\n";
}

// Returns the exit status, so main can report the problem and leave in one statement.
int usageError(const std::string& problem) {
    std::cerr << kName << ": " << problem << "\n"
              << "Try '" << kName << " --help' for more information.\n";
    return 2;
}

// The skin's settings, checked as the window would load them; the message
// names the folder, or its Options.dat for a bad line.
void checkLoads(const std::filesystem::path& folder, const std::vector<PackedFile>& files) {
    // Looked for first, so that a folder without the file gets its own message, naming the folder
    // rather than a bad line.
    const bool hasOptions = std::any_of(files.begin(), files.end(), [](const PackedFile& file) {
        return file.name == kOptionsFileName;
    });
    if (!hasOptions) {
        throw std::runtime_error(folder.string() + ": the folder holds no " + kOptionsFileName);
    }
    try {
        // The parsed settings are dropped; all that counts is whether this throws. A FormatError
        // is rethrown with the path in front, while other exceptions pass through to main
        // unchanged.
        skinOptionsOf(files);
    } catch (const FormatError& error) {
        throw std::runtime_error((folder / kOptionsFileName).string() + ": " + error.what());
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    std::vector<std::string> operands;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        // A lone "-" counts as an operand. After "--" everything does, so "-- -skin out.asz" gives
        // the operands "-skin" and "out.asz".
        if (optionsEnded || word == "-" || !word.starts_with("-")) {
            operands.emplace_back(word);
        } else if (word == "--") {
            optionsEnded = true;
        } else if (word == "-h" || word == "--help") {
            // Words are handled in order: help wins over a missing operand, but an unknown option
            // before it is reported instead.
            printHelp();
            // Flushing here lets a failed write, such as to a full disk, show in the exit status.
            return std::cout.flush() ? 0 : 1;
        } else if (word == "--version") {
            std::cout << kName << " " ZORIVEL_VERSION "\n";
            return std::cout.flush() ? 0 : 1;
        } else {
            return usageError("unknown option '" + std::string(word) + "'");
        }
    }
    if (operands.size() != 2) {
        return usageError("needs a skin folder and the file to write, in that order");
    }
    try {
        const std::filesystem::path folder = operands[0];
        // The same list is checked and then packed, so what was checked is what gets written, even
        // if the folder changes meanwhile.
        const std::vector<PackedFile> files = readSkinFolderForPacking(folder);
        // A pack that would not load is refused here rather than at start-up.
        checkLoads(folder, files);
        // packSkin runs before replaceFile is entered, so an exception while packing leaves the
        // target untouched.
        zorivel::tools::replaceFile(operands[1], packSkin(files));
    } catch (const std::exception& error) {
        // Failures from reading, checking, packing and writing all end here as one line on stderr
        // and status 1.
        std::cerr << kName << ": " << error.what() << '\n';
        return 1;
    }
    return 0;
}

/*
 * Lists a directory's fortune files in path order and decides which ones are offensive.
 * textFilesIn filters and sorts one directory; fortuneFilesIn runs it on the directory itself and
 * then on its offensive subdirectory, and either lists the offensive files or only counts them. A
 * failure to read the main directory throws, while one in the subdirectory is ignored.
 */
#include "server/collections/fortune_directory.h"

#include <algorithm>
#include <string>
#include <system_error>

#include "server/collections/strfile_index.h"

namespace zorivel::sayings::collections {

namespace {

constexpr std::string_view kOffensiveSuffix = "-o";
constexpr std::string_view kUtf8MarkSuffix = ".u8";
constexpr std::string_view kOffensiveSubdirectory = "off";

bool isFortuneText(const std::filesystem::directory_entry& entry) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with('.') || name.ends_with(kStrfileIndexSuffix)) {
        return false;
    }
    std::error_code error;
    if (!entry.is_regular_file(error)) {
        return false;
    }
    // For jokes.u8 the last three characters are cut and jokes is looked up beside it; without
    // that file, jokes.u8 is listed itself.
    if (name.ends_with(kUtf8MarkSuffix)) {
        const auto marked =
            entry.path().parent_path() / name.substr(0, name.size() - kUtf8MarkSuffix.size());
        if (std::filesystem::is_regular_file(marked, error)) {
            return false;
        }
    }
    return true;
}

std::vector<std::filesystem::path> textFilesIn(const std::filesystem::path& directory,
                                               std::error_code& error) {
    std::vector<std::filesystem::path> files;
    // A failure ends the loop with error set, and the files found so far are still returned.
    for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end;
         it.increment(error)) {
        if (isFortuneText(*it)) {
            files.push_back(it->path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

bool isOffensiveFortuneFile(const std::filesystem::path& file) {
    if (file.filename().string().ends_with(kOffensiveSuffix)) {
        return true;
    }
    // The index is looked up only when the name has not settled the matter.
    const IndexBeside beside = strfileIndexBeside(file);
    return beside.index && beside.index->rotated();
}

FortuneDirectory fortuneFilesIn(const std::filesystem::path& directory, bool offensive) {
    FortuneDirectory found;
    std::error_code error;
    auto files = textFilesIn(directory, error);
    if (error) {
        throw std::filesystem::filesystem_error("cannot read the directory", directory, error);
    }
    for (auto& file : files) {
        if (offensive || !isOffensiveFortuneFile(file)) {
            found.files.push_back(std::move(file));
        } else {
            ++found.offensiveLeftOut;
        }
    }
    // Most directories have no such subdirectory.
    const auto offensiveFiles = textFilesIn(directory / kOffensiveSubdirectory, error);
    // Offensive by their place alone, these files skip the name and index checks and follow the
    // main files.
    if (offensive) {
        found.files.insert(found.files.end(), offensiveFiles.begin(), offensiveFiles.end());
    } else {
        found.offensiveLeftOut += offensiveFiles.size();
    }
    return found;
}

}  // namespace zorivel::sayings::collections

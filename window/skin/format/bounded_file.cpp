/*
 * Reads files from disk with a ceiling on their size, so one file can take only a bounded amount
 * of memory. readBoundedFile checks kind and size before opening, then checks the size again by
 * what it really read. readSkinFolderForPacking lists a folder and passes each file through it
 * with the packing limit. The filesystem queries report through error codes, which become
 * FormatErrors naming the path.
 */
#include "window/skin/format/bounded_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include "window/skin/format/format_error.h"

namespace zorivel::skin::format {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void failWithPath(const fs::path& path, const std::string& text) {
    throw FormatError(path.string() + ": " + text);
}

std::string describe(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// unique_ptr calls this only for a non-null pointer, so a failed fopen never reaches fclose, while
// each throw after a successful one still closes the file.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::string readBoundedFile(const fs::path& path, std::ptrdiff_t maxSize) {
    // A fifo or device would block the read or never end, so only regular
    // files are opened.
    std::error_code error;
    // A missing path also answers false here and gets the same message. Links are followed, so a
    // link to a regular file passes.
    if (!fs::is_regular_file(path, error)) {
        failWithPath(path, "not a regular file");
    }
    const std::uintmax_t size = fs::file_size(path, error);
    if (error) {
        failWithPath(path, error.message());
    }
    // maxSize must not be negative: the cast would turn it into an enormous limit.
    const auto limit = static_cast<std::size_t>(maxSize);
    if (size > limit) {
        failWithPath(path, "the file is " + std::to_string(size) + " bytes; at most " +
                               std::to_string(maxSize) + " are allowed");
    }
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        failWithPath(path, describe(errno));
    }
    // The file may grow between the size check and the read.
    std::string data(limit + 1, '\0');
    const std::size_t got = std::fread(data.data(), 1, data.size(), file.get());
    if (std::ferror(file.get())) {
        failWithPath(path, describe(errno));
    }
    // The buffer has one byte to spare: with a limit of 10, reading 11 bytes proves the file too
    // large, while 10 or fewer are all of it.
    if (got > limit) {
        failWithPath(path, "the file is larger than " + std::to_string(maxSize) + " bytes");
    }
    data.resize(got);
    data.shrink_to_fit();
    return data;
}

std::vector<PackedFile> readSkinFolderForPacking(const fs::path& folder) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        failWithPath(folder, "no such folder");
    }
    std::vector<fs::path> paths;
    // increment(error) is used because ++ would throw filesystem_error. A failure ends the loop,
    // so the error is looked at after it.
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        std::error_code kindError;
        // Links to files count as files; fifos, devices and broken links do not.
        if (fs::is_regular_file(entry->path(), kindError)) {
            paths.push_back(entry->path());
        }
    }
    if (error) {
        failWithPath(folder, error.message());
    }
    // Directory order is unspecified; sorting by name makes the same folder give the same list
    // each time.
    std::sort(paths.begin(), paths.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().native() < b.filename().native();
    });
    std::vector<PackedFile> files;
    for (const fs::path& path : paths) {
        files.push_back(
            PackedFile{path.filename().string(), readBoundedFile(path, PackLimits::kMaxFileSize)});
    }
    return files;
}

}  // namespace zorivel::skin::format

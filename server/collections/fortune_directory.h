#pragma once

#include <filesystem>
#include <vector>

namespace zorivel::sayings::collections {

// What a directory of fortune files holds to serve.
struct FortuneDirectory {
    std::vector<std::filesystem::path> files;  // in order of name
    std::size_t offensiveLeftOut = 0;          // offensive files not among them
};

// The fortune files in the directory, as fortune takes them: every text file
// in it, with or without a strfile index beside it, but not the indexes
// themselves, nor names starting with '.', nor NAME.u8 beside NAME (the mark
// that NAME is UTF-8, or a link to it). Subdirectories are not read, except
// that the offensive files kept in the subdirectory "off" join when
// offensive is set. Offensive files (a name ending in "-o", or an index
// saying the text is rotated) are left out unless offensive is set. Throws
// std::filesystem::filesystem_error when the directory cannot be read.
FortuneDirectory fortuneFilesIn(const std::filesystem::path& directory, bool offensive);

// Whether the file is one of fortune's offensive ones, by its name or its
// index.
bool isOffensiveFortuneFile(const std::filesystem::path& file);

}  // namespace zorivel::sayings::collections

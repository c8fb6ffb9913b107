#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "window/skin/format/packed_format.h"

namespace zorivel::skin::format {

// Each throws FormatError with a text beginning with the path.

// The whole file, refused when it is not a regular file or larger than maxSize.
std::string readBoundedFile(const std::filesystem::path& path, std::ptrdiff_t maxSize);

// The regular files directly inside `folder` (hidden ones too), sorted by
// name, as packSkin takes them.
std::vector<PackedFile> readSkinFolderForPacking(const std::filesystem::path& folder);

}  // namespace zorivel::skin::format

#pragma once

#include <filesystem>
#include <string_view>

namespace zorivel::tools {

// Writes `data` to a new file in the target's folder and renames it over
// `target`, so a failed write leaves the old file (or none) and never half
// a file. A new file gets the usual mode (0666 less the umask), a replaced
// file keeps its mode. Throws std::runtime_error "TARGET: reason".
void replaceFile(const std::filesystem::path& target, std::string_view data);

}  // namespace zorivel::tools

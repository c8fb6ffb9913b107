#pragma once

#include <filesystem>
#include <string>

namespace zorivel::sayings::testing {

std::string readFile(const std::filesystem::path& file);

// A directory of its own under the test's temporary directory, emptied.
std::filesystem::path freshDirectory(const std::string& name);

}  // namespace zorivel::sayings::testing

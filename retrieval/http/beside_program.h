#pragma once

#include <string>
#include <string_view>

namespace zorivel::http {

// The path of `file` in the directory of this program's own file, found
// from /proc/self/exe and never from the working directory or the
// environment, so nothing outside can swap a module loaded from there.
// Empty when the program's own file cannot be read.
std::string besideProgram(std::string_view file);

}  // namespace zorivel::http

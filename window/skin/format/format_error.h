#pragma once

#include <stdexcept>
#include <string>

namespace zorivel::skin::format {

// A skin file that cannot be read. The UTF-8 message is shown to the user as
// it is, so it says what is wrong and, for files, which file.
class FormatError : public std::runtime_error {
public:
    explicit FormatError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace zorivel::skin::format

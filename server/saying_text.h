#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zorivel::sayings {

// What is wrong with a saying's or an author's bytes, if anything. The
// program decodes only one- to three-byte UTF-8 forms and shows no control
// characters, so anything else would reach the window as an empty or broken
// line.
std::optional<std::string> textProblem(std::string_view text);

}  // namespace zorivel::sayings

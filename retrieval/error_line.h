#pragma once

#include <string>
#include <string_view>

namespace zorivel::app {

// An error's text as one line for standard error: a server's words can carry
// line breaks and other control characters, which become spaces.
std::string oneLine(std::string_view text);

}  // namespace zorivel::app

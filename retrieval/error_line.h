#pragma once

#include <string>
#include <string_view>

namespace zorivel {

// The program's name on the command line and in its messages.
inline constexpr std::string_view kProgramName = "zorivel";

// An error's text as one line for standard error: a server's words can carry
// line breaks and other control characters, which become spaces.
std::string oneLine(std::string_view text);

// "zorivel: <text as one line>" and a line break, as every message of the
// program reads on standard error, from the terminal mode and the window alike.
std::string errorLine(std::string_view text);

}  // namespace zorivel

#pragma once

#include <string>
#include <string_view>

namespace zorivel::app {

// One line of the box as the terminal gets it, in UTF-8: what the page says
// cannot steer the terminal or break the line. Tab, LF and CR become a
// space; every other C0 control, DEL and every C1 control becomes U+FFFD.
std::string terminalLine(std::u16string_view text);

}  // namespace zorivel::app

#pragma once

#include <string>
#include <string_view>

// A sayings page in exactly the layout the press cuts: the text marker, the
// saying, 39 bytes of mark-up, the author marker, the name, 57 bytes, the
// vote marker.
std::string sayingPage(std::string_view saying, std::string_view author);

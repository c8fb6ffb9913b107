#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zorivel {

// What a span cut out of the page shows: its bytes decoded from UTF-8 by the
// page's rule (empty text when they break it), then its character
// references decoded. The span's decoded text is read as it is decoded and
// never held, so a long span costs no copy of itself.
std::u16string shownText(std::string_view span);

// The code units shownText gives for the span, counted without making them.
std::size_t shownLength(std::string_view span);

}  // namespace zorivel

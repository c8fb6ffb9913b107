#pragma once

#include <string>
#include <string_view>
#include <type_traits>

#include "retrieval/page_layout.h"
#include "retrieval/page_text.h"

namespace zorivel {

// The layout's byte counts are positions in the page.
static_assert(std::is_same_v<decltype(kSayingClosing), const Position>);

// The raw bytes cut out of a page. The markers' presence and order are never
// checked: a page without them yields whatever the arithmetic gives.
struct SayingSpans {
    std::string_view saying;
    std::string_view author;
};

struct Saying {
    std::u16string saying;
    std::u16string author;
};

SayingSpans cutSaying(std::string_view page);
// The spans point into the page, so it must outlive them.
SayingSpans cutSaying(std::string&& page) = delete;

// cutSaying followed by the decoding of both spans (shownText). Throws
// std::runtime_error, "saying of N characters is longer than ...", when
// either is longer than kMaxLineLength; a long span is measured before it is
// decoded, so it is never copied.
Saying extractSaying(std::string_view page);

}  // namespace zorivel

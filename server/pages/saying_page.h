#pragma once

#include <string>
#include <string_view>

#include "server/collections/saying_entry.h"

namespace zorivel::sayings::pages {

// The UTF-8 text as HTML text that the program shows exactly as the text
// was: & < > " written as character references, so no saying can close an
// element or pose as one of the page's markers, and every character past
// U+FFFF as a numeric reference, since the program's UTF-8 rule reads only
// the one- to three-byte forms. Other bytes are copied as they are.
std::string escapeHtml(std::string_view text);

// A whole UTF-8 page for one saying, laid out as the program cuts it: the
// escaped saying right after the text marker, then exactly the fixed number
// of mark-up bytes up to the author marker, the escaped name, and exactly
// the fixed number of bytes up to the vote marker. Nothing before the text
// marker contains any of the three markers.
std::string renderSayingPage(const collections::SayingEntry& entry);

// The same page into page (replacing what it held, keeping its room),
// escaping the saying and the author only when escape is true: a store's
// entry says whether it needs it (collections::needsCharacterReferences). The server renders every
// answer this way into a buffer it reuses.
void renderSayingPage(std::string_view saying, std::string_view author, bool escape,
                      std::string& page);

}  // namespace zorivel::sayings::pages

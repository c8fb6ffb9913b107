#pragma once

#include <string>
#include <string_view>

namespace zorivel::sayings::pages {

// A whole UTF-8 page for one saying, into page (replacing what it held but
// keeping its room: the server renders every answer into a buffer it
// reuses), laid out as the program cuts it: the saying right after the text
// marker, then exactly the fixed number of mark-up bytes up to the author
// marker, the name, and exactly the fixed number of bytes up to the vote
// marker. Nothing before the text marker contains any of the three markers.
//
// With escape, the saying and the name are written as HTML text that the
// program shows exactly as the text was: & < > " as character references, so
// no saying can close an element or pose as one of the page's markers, and
// every character past U+FFFF as a numeric reference, since the program's
// UTF-8 rule reads only the one- to three-byte forms; other bytes are copied
// as they are. Without it both are copied as they are: a store's entry says
// whether it needs escaping (collections::needsCharacterReferences).
void renderSayingPage(std::string_view saying, std::string_view author, bool escape,
                      std::string& page);

}  // namespace zorivel::sayings::pages

#pragma once

#include <string_view>
#include <vector>

#include "server/collections/saying_entry.h"

namespace zorivel::sayings::collections {

// Reads the tab-separated form: one "saying TAB author" per line, UTF-8.
// Lines starting with '#' are comments; blank lines are skipped; a line may
// end in CR LF. Spaces around either field are dropped. Every other line
// that is not exactly two non-empty fields of text the program can show
// (valid UTF-8, no control characters, at most the press's line length)
// throws CollectionError with its line number.
std::vector<SayingEntry> parseTabSeparated(std::string_view text);

// The same, handing each entry to the sink as it is read; the entries before
// a broken line have been handed over when it throws.
void readTabSeparated(std::string_view text, EntrySink& sink);

}  // namespace zorivel::sayings::collections

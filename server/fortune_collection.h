#pragma once

#include <string_view>
#include <vector>

#include "server/saying_entry.h"

namespace zorivel::sayings {

// Reads the classic fortune form: sayings separated by lines that hold a
// single '%'; a line may end in CR LF. When the last non-blank line of a
// saying of more than one line reads "-- Name" or "— Name", indented or not,
// it gives the author; otherwise the author is empty. The window shows a
// saying on one line, so the lines of one saying are joined, and every run of
// spaces and tabs becomes one space. Entries holding only blank lines are
// skipped. A line whose text the program cannot show throws CollectionError
// with its line number and the number of its saying in the file.
std::vector<SayingEntry> parseFortune(std::string_view text);

// The separator line, without its line end.
inline constexpr std::string_view kFortuneSeparator = "%";

}  // namespace zorivel::sayings

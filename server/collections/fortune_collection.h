#pragma once

#include <string_view>
#include <vector>

#include "server/collections/saying_entry.h"

namespace zorivel::sayings::collections {

// How the lines of a fortune file are laid out; its strfile index, when it
// has one, tells (strfile_index.h).
struct FortuneLayout {
    char delimiter = '%';  // a line of this character alone ends an entry
    bool rotated = false;  // letters rotated by 13 places (rot13)
};

// Reads the classic fortune form: entries separated by lines that hold the
// delimiter alone; a line may end in CR LF. Each line is first taken as a
// terminal shows it (terminal_view.h).
//
// An entry's author is its attribution: a line, not the entry's first, that
// reads "-- Name", "--- Name" or "— Name", indented or not, where the name
// holds a letter or a digit and does not start with a dash, followed by
// nothing but indented lines, which continue the name. The window shows a
// saying on one line, so the lines of the saying are joined, and so are those
// of the author, every run of spaces and tabs becoming one space. Entries
// holding only blank lines are no entries. An entry with text the program
// cannot show is skipped, with the line and the problem.
CollectionReading parseFortune(std::string_view text, FortuneLayout layout = {});

// The same, handing each entry to the sink as it is read.
void readFortune(std::string_view text, FortuneLayout layout, EntrySink& sink);

// The separator line of a file without an index, without its line end.
inline constexpr std::string_view kFortuneSeparator = "%";

}  // namespace zorivel::sayings::collections

#pragma once

#include <string>
#include <string_view>

namespace zorivel::sayings::collections {

// fortune writes its files to a terminal as they are, so some lines of them
// are written for the terminal: coloured with escape sequences, or underlined
// and emboldened by striking a character over another with a backspace. These
// give the text a reader of such a line sees.

// The line without its terminal escape sequences (ECMA-48, 7-bit forms):
// control sequences (ESC [ ... final byte), command strings (ESC ] for
// titles, ESC P, ESC X, ESC ^ and ESC _, each ended by ESC \, ESC ] also by
// BEL) and the short escapes (ESC, any intermediate bytes, one final byte).
// A sequence cut short by another ESC is dropped, as a terminal drops it. An
// ESC that starts no whole sequence stays, so the line still shows a control
// character.
std::string withoutEscapeSequences(std::string_view line);

// The line with its backspace overstrikes folded as `col -b` folds them:
// every column keeps the last character written to it; a space or a tab only
// moves on (a tab to the next multiple of eight), a backspace moves back one
// column, never before the first. Each character takes one column. A line
// without a backspace comes back unchanged.
std::string withOverstrikesFolded(std::string_view line);

// The line as a terminal shows it: without escape sequences, then without
// the bells (BEL only rings), then with its overstrikes folded, so neither
// takes a column.
std::string terminalView(std::string_view line);

}  // namespace zorivel::sayings::collections

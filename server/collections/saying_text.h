#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zorivel::sayings::collections {

// What is wrong with a saying's or an author's bytes, if anything: invalid
// UTF-8, a control character (the program shows none) or more characters
// than a press shows. Characters past U+FFFF, which the program's UTF-8
// rule cannot read, are fine: the page writes them as character references.
std::optional<std::string> textProblem(std::string_view text);

// The same, one character at a time: what textProblem says of text it finds
// wrong, and what its quicker steps are checked against.
std::optional<std::string> textProblemByCharacter(std::string_view text);

// Whether the page writes any of the text's characters as a character
// reference: one of & < > " or a character past U+FFFF. False means the page
// can copy the text as it is.
bool needsCharacterReferences(std::string_view text);

}  // namespace zorivel::sayings::collections

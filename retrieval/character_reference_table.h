#pragma once

#include <span>
#include <string_view>

namespace zorivel {

// One of the HTML standard's named character references: the name as the
// text writes it after its ampersand (most end in a semicolon; the old ones
// also stand without it) and the one or two characters it stands for.
struct NamedCharacterReference {
    std::string_view name;
    char32_t first = 0;
    char32_t second = 0;  // 0 when it stands for one character
};

// All 2,231 of them, sorted byte by byte by name. Generated from the
// standard's table by scripts/generate-character-references.
std::span<const NamedCharacterReference> namedCharacterReferences();

// What a numeric reference to value stands for where the standard replaces
// 0x80 to 0x9F by the Windows-1252 characters they were once written for
// (0x80 is the euro sign); any other value is returned as it is.
char32_t c1Replacement(char32_t value);

}  // namespace zorivel

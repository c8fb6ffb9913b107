#pragma once

#include <array>
#include <cstddef>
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

// The standard's tables, in character_reference_table.cpp, which
// scripts/generate-character-references writes from them: every named
// reference, sorted byte by byte by name, and what the numeric references to
// 0x80 to 0x9F stand for.
inline constexpr std::size_t kNamedCharacterReferenceCount = 2231;
extern const std::array<NamedCharacterReference, kNamedCharacterReferenceCount>
    kNamedCharacterReferences;
extern const std::array<char32_t, 32> kC1Replacements;

// All 2,231 named references.
inline std::span<const NamedCharacterReference> namedCharacterReferences() {
    return kNamedCharacterReferences;
}

// What a numeric reference to value stands for where the standard replaces
// 0x80 to 0x9F by the Windows-1252 characters they were once written for
// (0x80 is the euro sign); any other value is returned as it is.
inline char32_t c1Replacement(char32_t value) {
    return value >= 0x80 && value <= 0x9F ? kC1Replacements[value - 0x80] : value;
}

}  // namespace zorivel

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zorivel::skin::format {

// The code points of strict UTF-8 (no overlong forms, no surrogates, nothing
// above U+10FFFF), or nothing when `bytes` is not such text.
std::optional<std::u32string> decodeUtf8(std::string_view bytes);

std::string encodeUtf8(std::u32string_view text);

// Unicode white space as the window's text handling counts it.
bool isSpace(char32_t c);

std::u32string_view trimmed(std::u32string_view text);

// The length the text has in UTF-16 units, which is how line lengths are counted.
std::size_t utf16Length(std::u32string_view text);

// Case-insensitive equality for ASCII letters; other characters must match exactly.
bool equalsIgnoringAsciiCase(std::u32string_view text, std::string_view ascii);

}  // namespace zorivel::skin::format

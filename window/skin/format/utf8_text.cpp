/*
 * Converts between UTF-8 and code points and holds the small text helpers used in reading skins.
 * Decoding is strict: one bad sequence gives nothing at all, not a replacement character. The
 * other helpers take decoded text and trim it, measure it in UTF-16 units or compare it with ASCII
 * names.
 */
#include "window/skin/format/utf8_text.h"

namespace zorivel::skin::format {

std::optional<std::u32string> decodeUtf8(std::string_view bytes) {
    std::u32string out;
    // A code point takes at least one byte, so this is always enough room.
    out.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        std::size_t extra = 0;
        char32_t c = 0;
        char32_t least = 0;
        if (lead < 0x80) {
            out.push_back(lead);
            ++at;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            c = lead & 0x1Fu;
            least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            c = lead & 0x0Fu;
            least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            c = lead & 0x07u;
            least = 0x10000;
        } else {
            return std::nullopt;
        }
        // The lead byte itself is among the bytes left, hence >=: a 2-byte lead in last place has
        // 1 left and needs 1 more.
        if (extra >= bytes.size() - at) {
            return std::nullopt;
        }
        for (std::size_t i = 1; i <= extra; ++i) {
            const auto next = static_cast<unsigned char>(bytes[at + i]);
            if ((next & 0xC0) != 0x80) {
                return std::nullopt;
            }
            // Each following byte adds six bits: E2 82 AC starts as 2, becomes 0x82 and ends as
            // 0x20AC, the euro sign.
            c = (c << 6) | (next & 0x3Fu);
        }
        // `least` refuses forms longer than needed: C0 AF would otherwise decode to 0x2F, a slash.
        // Surrogates and values past 0x10FFFF are not characters either.
        if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            return std::nullopt;
        }
        out.push_back(c);
        at += extra + 1;
    }
    return out;
}

// Does not check its input: surrogates or values past 0x10FFFF would come out as invalid UTF-8.
// Text from decodeUtf8 holds neither.
std::string encodeUtf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char32_t c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// These are the Unicode White_Space characters, line ends and the no-break space included.
bool isSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Returns a view into the same text, empty when it is all spaces.
std::u32string_view trimmed(std::u32string_view text) {
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::size_t utf16Length(std::u32string_view text) {
    std::size_t units = text.size();
    for (const char32_t c : text) {
        // Code points above 0xFFFF take a surrogate pair, so "a" followed by one emoji counts 3.
        if (c > 0xFFFF) {
            ++units;
        }
    }
    return units;
}

bool equalsIgnoringAsciiCase(std::u32string_view text, std::string_view ascii) {
    if (text.size() != ascii.size()) {
        return false;
    }
    // Only A to Z are folded. Comparing sizes first is sound because each ASCII character is one
    // byte and one code point.
    const auto lower = [](char32_t c) { return c >= U'A' && c <= U'Z' ? c + 32 : c; };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (lower(text[i]) != lower(static_cast<unsigned char>(ascii[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace zorivel::skin::format

/*
 * Classifies, compares, trims and lowers text by fixed ASCII ranges, so the process locale cannot
 * change a result. Bytes beyond ASCII count as neither letters nor digits and pass through
 * lowering unchanged.
 */
#pragma once

#include <string>
#include <string_view>

// Byte-level text helpers for protocol elements: ASCII only, no locale.
namespace zorivel::http {

constexpr bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

constexpr char toLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

constexpr bool isHexDigit(char c) {
    return isDigit(c) || (toLower(c) >= 'a' && toLower(c) <= 'f');
}

constexpr bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (toLower(a[i]) != toLower(b[i]))
            return false;
    }
    return true;
}

constexpr bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Returns a view into the caller's text, which must outlive it. Only spaces and tabs go, so a CR
// or LF stays; all blanks give an empty view.
constexpr std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

inline std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = toLower(c);
    return out;
}

// A server's text made safe to show: printable ASCII only, and short.
inline std::string printable(std::string_view text) {
    std::string out;
    for (char c : text.substr(0, 120))
        out += (c >= 0x20 && c < 0x7f) ? c : '?';
    return out;
}

}  // namespace zorivel::http

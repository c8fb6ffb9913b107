#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace zorivel::sayings::collections {

// A set of bytes as a table of 256 flags, so a scan asks one question per
// byte instead of searching the set for each (as find_first_of does).
class ByteSet {
public:
    explicit constexpr ByteSet(std::string_view members) {
        for (const char c : members) {
            flags_[static_cast<unsigned char>(c)] = true;
        }
    }

    constexpr bool contains(char c) const { return flags_[static_cast<unsigned char>(c)]; }

    // The first byte at or after from that is in the set, or npos.
    constexpr std::size_t findIn(std::string_view text, std::size_t from = 0) const {
        for (std::size_t i = from; i < text.size(); ++i) {
            if (contains(text[i])) {
                return i;
            }
        }
        return std::string_view::npos;
    }

    // The first byte at or after from that is not in the set, or npos.
    constexpr std::size_t findNotIn(std::string_view text, std::size_t from = 0) const {
        for (std::size_t i = from; i < text.size(); ++i) {
            if (!contains(text[i])) {
                return i;
            }
        }
        return std::string_view::npos;
    }

    // The text without the set's bytes at either end.
    constexpr std::string_view trim(std::string_view text) const {
        std::size_t first = 0;
        while (first < text.size() && contains(text[first])) {
            ++first;
        }
        std::size_t end = text.size();
        while (end > first && contains(text[end - 1])) {
            --end;
        }
        return text.substr(first, end - first);
    }

private:
    std::array<bool, 256> flags_{};
};

// Spaces and tabs: what separates the words of a line.
inline constexpr ByteSet kBlanks(" \t");

}  // namespace zorivel::sayings::collections

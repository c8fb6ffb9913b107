#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The layout of the sayings page as the program cuts it: what the sayings
// server writes and what the press reads. Both link this one header, so
// neither can drift from the other.
namespace zorivel {

// The sayings page marks its two texts by these three elements, matched byte
// for byte (the quotation marks belong to them).
inline constexpr std::string_view kTextMarker = R"(<td id="rand-saying-text">)";
inline constexpr std::string_view kVoteMarker = R"(<div id="saying-vote-block">)";
inline constexpr std::string_view kAuthorMarker = R"(<td id="rand-saying-author">)";

// The saying ends kSayingClosing - |text marker| bytes before the author
// marker; the author's name ends kAuthorClosing - |author marker| bytes
// before the vote marker. The page's mark-up between them has fixed lengths.
// (Positions in the page, as page_text.h counts them.)
inline constexpr std::int32_t kSayingClosing = 65;
inline constexpr std::int32_t kAuthorClosing = 85;
inline constexpr std::size_t kSayingTrailerLength =
    static_cast<std::size_t>(kSayingClosing) - kTextMarker.size();
inline constexpr std::size_t kAuthorTrailerLength =
    static_cast<std::size_t>(kAuthorClosing) - kAuthorMarker.size();
static_assert(kSayingTrailerLength == 39 && kAuthorTrailerLength == 57);

// The longest saying, and the longest author, that a press shows, in code
// units (a character past U+FFFF counts twice). The box is a few hundred
// pixels wide: at this length it already scrolls through some 150 rows, and
// laying out two such lines keeps the window busy for up to some 30 ms
// (mixed scripts, which are shaped piece by piece, cost the most; a machine
// under load takes two or three times as long). 34 of the 117,493 entries of
// Debian's fortune files are longer.
inline constexpr std::size_t kMaxLineLength = 4096;

}  // namespace zorivel

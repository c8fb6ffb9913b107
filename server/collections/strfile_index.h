#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace zorivel::sayings::collections {

// The header of the index strfile(1) writes beside a fortune file as
// FILE.dat: five 32-bit numbers in network byte order (version, number of
// entries, longest and shortest length, flags), the delimiter character and
// three bytes of padding, then a table of number + 1 offsets.
struct StrfileIndex {
    std::uint32_t entries = 0;
    std::uint32_t flags = 0;
    char delimiter = '%';

    // strfile -x: the text's letters are rotated by 13 places.
    static constexpr std::uint32_t kRotated = 0x4;
    bool rotated() const { return (flags & kRotated) != 0; }
};

inline constexpr std::size_t kStrfileHeaderBytes = 24;
inline constexpr std::string_view kStrfileIndexSuffix = ".dat";

// The header, when header holds the first bytes of a file of fileBytes bytes
// that is a strfile index: version 1 or 2, and exactly as long as its table.
std::optional<StrfileIndex> readStrfileHeader(std::string_view header, std::uintmax_t fileBytes);

// The index beside a fortune file (its name with ".dat" added): nothing when
// there is none or it is not a strfile index.
struct IndexBeside {
    bool present = false;               // a file of that name exists
    std::optional<StrfileIndex> index;  // and it reads as an index
};
IndexBeside strfileIndexBeside(const std::filesystem::path& textFile);

std::filesystem::path strfileIndexPath(const std::filesystem::path& textFile);

}  // namespace zorivel::sayings::collections

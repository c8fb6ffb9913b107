#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zorivel::skin::format {

// One file of a skin: its plain UTF-8 name (no folders) and its bytes.
struct PackedFile {
    std::string name;
    std::string data;
    friend bool operator==(const PackedFile&, const PackedFile&) = default;
};

// Bounds of the packed form (.asz), so a broken or hostile file is refused
// before it can make the program allocate much. FORMAT.md gives the layout.
struct PackLimits {
    static constexpr std::ptrdiff_t kMaxPackedSize = 16 * 1024 * 1024;
    static constexpr std::ptrdiff_t kMaxFileSize = 8 * 1024 * 1024;
    static constexpr int kMaxFiles = 64;
    static constexpr int kMaxNameBytes = 255;
};

inline constexpr char kPackedSkinMagic[8] = {'Z', 'R', 'V', 'S', 'K', 'I', 'N', '\x1a'};
inline constexpr std::uint16_t kPackedSkinFormat = 1;
inline constexpr char kNotPackedSkinText[] = "Loaded data is not a packed AlphaSkin file";

// True for a UTF-8 name that may stand for a file inside a skin: non-empty,
// valid UTF-8, no folder separators, no control characters, not "." or "..".
bool isPlainSkinFileName(std::string_view name);

// Throws FormatError when the files break the limits or a name is not plain.
std::string packSkin(const std::vector<PackedFile>& files);

// Throws FormatError: kNotPackedSkinText for data without the header, a text
// naming the fault for damaged data.
std::vector<PackedFile> unpackSkin(std::string_view packed);

}  // namespace zorivel::skin::format

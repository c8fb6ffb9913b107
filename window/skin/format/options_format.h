#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "window/skin/format/packed_format.h"

namespace zorivel::skin::format {

inline constexpr char kOptionsFileName[] = "Options.dat";
inline constexpr std::ptrdiff_t kMaxOptionsSize = 64 * 1024;
inline constexpr std::ptrdiff_t kMaxOptionsLineLength = 1024;

// Every colour a skin's Options.dat may set. Sections follow the skin's
// element names: FORM is the window, FORMTITLE its title bar, GAUGE the
// progress bar's trough and PROGRESSH its blocks.
enum class SkinColour {
    FormBackground,
    FrameBorder,
    TitleActiveTop,
    TitleActiveBottom,
    TitleInactiveTop,
    TitleInactiveBottom,
    TitleText,
    CloseBoxHot,
    ButtonNormalTop,
    ButtonNormalBottom,
    ButtonNormalText,
    ButtonHotTop,
    ButtonHotBottom,
    ButtonHotText,
    ButtonBorder,
    EditBackground,
    EditText,
    ScrollBarTrough,
    ScrollBarHandle,
    ScrollBarHandleHot,
    GaugeTrough,
    GaugeBlockTop,
    GaugeBlockBottom,
};
inline constexpr std::size_t kSkinColourCount = 23;
static_assert(static_cast<std::size_t>(SkinColour::GaugeBlockBottom) + 1 == kSkinColourCount);

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The settings text "Options.dat" of a skin, read. The format is described in
// FORMAT.md in the folder above.
struct ParsedOptions {
    std::string version;  // as written, e.g. "7.00"
    // Indexed by SkinColour; empty for a colour the text leaves out.
    std::array<std::optional<Rgb>, kSkinColourCount> colours;
};

// Throws FormatError naming the line and what is wrong with it.
ParsedOptions parseSkinOptions(std::string_view text);

// Throws FormatError unless `version` is a version this program takes (7 to 7.99).
void checkSkinVersion(std::string_view version);

// The options of a skin made of `files`, one of which must be Options.dat;
// this is the check that the skin would load. Throws FormatError.
ParsedOptions skinOptionsOf(const std::vector<PackedFile>& files);

}  // namespace zorivel::skin::format

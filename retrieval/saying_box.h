#pragma once

#include <cstdint>
#include <string_view>

namespace zorivel {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend bool operator==(Rgb, Rgb) = default;
};

inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kBlue{0, 0, 255};

// What the press needs from the box that shows the saying. The window's
// rich-text box implements it, and so does the terminal mode's plain buffer,
// so the press runs the same everywhere.
class SayingBox {
public:
    virtual ~SayingBox() = default;

    // Replaces the whole text by empty text.
    virtual void clear() = 0;
    // Size in points for the text inserted next (the current selection).
    virtual void setSize(int points) = 0;
    // Explicit colour for the text inserted next (the current selection).
    virtual void setColor(Rgb color) = 0;
    // Appends one line by the box's line rules; the text ends at its first
    // zero code unit. Throws std::runtime_error when the caret does not end
    // up after the inserted text.
    virtual void appendLine(std::u16string_view text) = 0;
};

}  // namespace zorivel

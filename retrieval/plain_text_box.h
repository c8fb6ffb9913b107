#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "retrieval/saying_box.h"

namespace zorivel {

// The box of the terminal mode, and of tests that need no display: the
// lines a press appends, each with the format it was appended in. Nothing
// wraps and nobody types here, so after clear() each line simply follows
// the last.
class PlainTextBox : public SayingBox {
public:
    struct Line {
        std::u16string text;
        int points = kDefaultPoints;
        // No colour means the box's automatic text colour.
        std::optional<Rgb> color;
        // False for a line cut short at a zero unit: it has no line break.
        bool complete = true;
        friend bool operator==(const Line&, const Line&) = default;
    };

    static constexpr int kDefaultPoints = 8;

    void clear() override;
    void setSize(int points) override;
    void setColor(Rgb color) override;
    // Takes the line up to its first zero unit; a line cut there fails the
    // append, as in the window's box.
    void appendLine(std::u16string_view text) override;

    const std::vector<Line>& lines() const { return lines_; }

    // The content as UTF-8, each complete line ending with LF.
    std::string utf8Text() const;

private:
    int points_ = kDefaultPoints;
    std::optional<Rgb> color_;
    std::vector<Line> lines_;
};

}  // namespace zorivel

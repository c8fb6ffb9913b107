#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "retrieval/saying_box.h"

namespace zorivel {

// A box without a display, for the terminal mode and for tests. Its lines
// are the logical lines between CR LF pairs: nothing wraps here.
class PlainTextBox : public SayingBox {
public:
    // The format the text was inserted with. No colour means the box's
    // automatic text colour.
    struct Run {
        std::size_t begin = 0;
        std::size_t length = 0;
        int points = kDefaultPoints;
        std::optional<Rgb> color;
        friend bool operator==(const Run&, const Run&) = default;
    };

    static constexpr int kDefaultPoints = 8;

    void clear() override;
    void setSize(int points) override;
    void setColor(Rgb color) override;
    void appendLine(std::u16string_view text) override;

    // Puts text in as a user typing into the box would; the caret ends after it.
    void setText(std::u16string text);

    const std::u16string& text() const { return text_; }
    std::size_t caret() const { return caret_; }
    const std::vector<Run>& runs() const { return runs_; }

    // The content as UTF-8, with each CR LF turned into LF.
    std::string utf8Text() const;

private:
    // Start offset of every line; an empty box has one empty line.
    std::vector<std::size_t> lineStarts() const;
    std::size_t lineEnd(const std::vector<std::size_t>& starts, std::size_t line) const;
    void insert(std::size_t at, std::u16string_view text);

    std::u16string text_;
    std::size_t caret_ = 0;
    int points_ = kDefaultPoints;
    std::optional<Rgb> color_;
    std::vector<Run> runs_;
};

}  // namespace zorivel

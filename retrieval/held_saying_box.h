#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "retrieval/saying_box.h"

namespace zorivel {

// A box that holds what a press puts into it, to be shown later in another
// box, on another thread: the window's press runs on a worker, which must
// not touch the window's box. clear() empties the held text; appendTo()
// appends what is held, formatted as it was given, to the box that shows it.
// Holding never fails: the showing box applies its own rules (and throws)
// when the text reaches it.
class HeldSayingBox : public SayingBox {
public:
    void clear() override { steps_.clear(); }
    void setSize(int points) override { steps_.emplace_back(Size{points}); }
    void setColor(Rgb color) override { steps_.emplace_back(color); }
    void appendLine(std::u16string_view text) override {
        steps_.emplace_back(std::u16string(text));
    }

    bool empty() const { return steps_.empty(); }

    // Repeats every step held since the last clear() on `box`, in order.
    // Throws whatever the box throws; the steps before the failing one stay
    // done.
    void appendTo(SayingBox& box) const;

private:
    struct Size {
        int points = 0;
    };
    using Step = std::variant<Size, Rgb, std::u16string>;
    std::vector<Step> steps_;
};

}  // namespace zorivel

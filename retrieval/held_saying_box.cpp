/*
 * Replays the held steps into another box in the order they came; they stay held, so a second call
 * repeats them.
 */
#include "retrieval/held_saying_box.h"

namespace zorivel {

void HeldSayingBox::appendTo(SayingBox& box) const {
    for (const Step& step : steps_) {
        if (const auto* size = std::get_if<Size>(&step)) {
            box.setSize(size->points);
        } else if (const auto* color = std::get_if<Rgb>(&step)) {
            box.setColor(*color);
        } else {
            box.appendLine(std::get<std::u16string>(step));
        }
    }
}

}  // namespace zorivel

/*
 * Keeps appended lines in memory, each with the size and colour set at that moment, and joins them
 * into UTF-8 text on request. A later setSize or setColor leaves stored lines as they are.
 */
#include "retrieval/plain_text_box.h"

#include <stdexcept>

#include "retrieval/utf8.h"

namespace zorivel {

void PlainTextBox::clear() {
    lines_.clear();
    points_ = kDefaultPoints;
    color_.reset();
}

void PlainTextBox::setSize(int points) {
    points_ = points;
}

void PlainTextBox::setColor(Rgb color) {
    color_ = color;
}

void PlainTextBox::appendLine(std::u16string_view text) {
    const std::size_t zero = text.find(u'\0');
    lines_.push_back({std::u16string(text.substr(0, zero)), points_, color_, zero == text.npos});
    // The shortened line is already stored when this throws, so utf8Text still shows it.
    if (!lines_.back().complete) {
        throw std::runtime_error(
            "the box did not take the whole line: its text holds a zero character");
    }
}

std::string PlainTextBox::utf8Text() const {
    std::u16string text;
    for (const Line& line : lines_) {
        text += line.text;
        if (line.complete) {
            text += u'\n';
        }
    }
    return encodeUtf8(text);
}

}  // namespace zorivel

#include "retrieval/plain_text_box.h"

#include <stdexcept>

#include "retrieval/utf8.h"

namespace zorivel {

namespace {

constexpr std::u16string_view kLineBreak = u"\r\n";

}  // namespace

void PlainTextBox::clear() {
    text_.clear();
    caret_ = 0;
    runs_.clear();
    points_ = kDefaultPoints;
    color_.reset();
}

void PlainTextBox::setSize(int points) {
    points_ = points;
}

void PlainTextBox::setColor(Rgb color) {
    color_ = color;
}

void PlainTextBox::setText(std::u16string text) {
    text_ = std::move(text);
    caret_ = text_.size();
    runs_.clear();
    if (!text_.empty()) {
        runs_.push_back({0, text_.size(), points_, color_});
    }
}

std::vector<std::size_t> PlainTextBox::lineStarts() const {
    std::vector<std::size_t> starts{0};
    for (std::size_t at = text_.find(kLineBreak); at != std::u16string::npos;
         at = text_.find(kLineBreak, at + kLineBreak.size())) {
        starts.push_back(at + kLineBreak.size());
    }
    return starts;
}

std::size_t PlainTextBox::lineEnd(const std::vector<std::size_t>& starts, std::size_t line) const {
    return line + 1 < starts.size() ? starts[line + 1] - kLineBreak.size() : text_.size();
}

void PlainTextBox::insert(std::size_t at, std::u16string_view text) {
    // Every line goes in at the end of the text (see appendLine), so the
    // runs before it keep their places.
    text_.insert(at, text);
    if (!text.empty()) {
        runs_.push_back({at, text.size(), points_, color_});
    }
    caret_ = at + text.size();
}

void PlainTextBox::appendLine(std::u16string_view line) {
    const std::vector<std::size_t> starts = lineStarts();
    const std::size_t lines = starts.size();
    const bool lastEmpty = lineEnd(starts, lines - 1) == starts[lines - 1];
    const std::size_t count = lastEmpty ? lines - 1 : lines;

    std::size_t point = 0;
    std::u16string inserted;
    if (count < lines) {
        point = starts[count];
        inserted.append(line).append(kLineBreak);
    } else {
        // Unreachable with logical lines (the last line is not empty here),
        // kept so the rule reads as the rich-text box's does.
        if (count == 0 || lineEnd(starts, count - 1) == starts[count - 1]) {
            return;
        }
        point = lineEnd(starts, count - 1);
        inserted.append(kLineBreak).append(line);
    }

    // The box takes text only up to its first zero code unit.
    std::u16string_view taken = inserted;
    taken = taken.substr(0, taken.find(u'\0'));
    insert(point, taken);

    if (caret_ != point + inserted.size()) {
        throw std::runtime_error(
            "the box did not take the whole line: its text holds a zero character");
    }
}

std::string PlainTextBox::utf8Text() const {
    std::u16string lf;
    lf.reserve(text_.size());
    for (std::size_t i = 0; i < text_.size(); ++i) {
        if (text_[i] == u'\r' && i + 1 < text_.size() && text_[i + 1] == u'\n') {
            continue;
        }
        lf.push_back(text_[i]);
    }
    return encodeUtf8(lf);
}

}  // namespace zorivel

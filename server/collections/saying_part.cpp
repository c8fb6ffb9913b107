#include "server/collections/saying_part.h"

#include <cstring>
#include <stdexcept>

#include "server/collections/text_hash.h"

namespace zorivel::sayings::collections {

void SayingPart::add(std::string_view saying, std::string_view author, bool needsEscaping) {
    if (sealed_) {
        throw std::logic_error("a sealed part takes no more entries");
    }
    if (textBytes_ + saying.size() + author.size() >= kEscapeBit) {
        throw std::length_error("the sayings together are larger than 2 GiB");
    }
    Starts starts{static_cast<std::uint32_t>(textBytes_), 0};
    text_.append(saying);
    starts.author =
        static_cast<std::uint32_t>(textBytes_ + saying.size()) | (needsEscaping ? kEscapeBit : 0);
    text_.append(author);
    textBytes_ = text_.size();
    open_.push_back(starts);
    ++count_;
}

void SayingPart::seal() {
    if (sealed_) {
        return;
    }
    // The offsets go into the text's own mapping: one mapping a part, and
    // none of it on the heap of the thread that built it.
    text_.append({reinterpret_cast<const char*>(open_.data()), open_.size() * sizeof(Starts)});
    text_.shrinkToFit();
    std::vector<Starts>().swap(open_);  // its heap too: assigning {} would keep it
    sealed_ = true;
    // The text and the offsets together tell every saying and author and
    // where each ends, so one run over them serves for every entry.
    fingerprint_ = hashText(text_.view(), count_);
}

SayingPart::Starts SayingPart::startsAt(std::size_t index) const {
    if (!sealed_) {
        return open_[index];
    }
    Starts starts;
    std::memcpy(&starts, text_.view().data() + textBytes_ + index * sizeof starts, sizeof starts);
    return starts;
}

std::uint64_t SayingPart::fingerprint() const {
    if (!sealed_) {
        throw std::logic_error("a part is fingerprinted once sealed");
    }
    return fingerprint_;
}

SayingPart::Entry SayingPart::operator[](std::size_t index) const {
    const Starts starts = startsAt(index);
    const std::size_t sayingStart = starts.saying;
    const std::size_t authorStart = starts.author & ~kEscapeBit;
    const std::size_t authorEnd = index + 1 < count_ ? startsAt(index + 1).saying : textBytes_;
    const std::string_view text = text_.view();
    return {text.substr(sayingStart, authorStart - sayingStart),
            text.substr(authorStart, authorEnd - authorStart), (starts.author & kEscapeBit) != 0};
}

bool SayingPart::sameEntries(const SayingPart& other) const {
    if (count_ != other.count_ || textBytes_ != other.textBytes_ ||
        fingerprint() != other.fingerprint()) {
        return false;
    }
    if (sealed_ && other.sealed_) {
        return text_.view() == other.text_.view();
    }
    if (text_.view().substr(0, textBytes_) != other.text_.view().substr(0, textBytes_)) {
        return false;
    }
    for (std::size_t i = 0; i < count_; ++i) {
        const Starts mine = startsAt(i);
        const Starts theirs = other.startsAt(i);
        if (mine.saying != theirs.saying || mine.author != theirs.author) {
            return false;
        }
    }
    return true;
}

}  // namespace zorivel::sayings::collections

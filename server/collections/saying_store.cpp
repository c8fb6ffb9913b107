#include "server/collections/saying_store.h"

#include <cstring>
#include <stdexcept>

namespace zorivel::sayings::collections {

void SayingStore::reserveText(std::size_t bytes) {
    // The room is about what the collection's text takes: its pages are
    // given at once.
    text_.reserve(text_.size() + bytes, true);
}

void SayingStore::add(std::string_view saying, std::string_view author, bool needsEscaping) {
    if (text_.size() + saying.size() + author.size() >= kEscapeBit) {
        throw std::length_error("the sayings together are larger than 2 GiB");
    }
    Starts starts{static_cast<std::uint32_t>(text_.size()), 0};
    text_.append(saying);
    starts.author = static_cast<std::uint32_t>(text_.size()) | (needsEscaping ? kEscapeBit : 0);
    text_.append(author);
    starts_.append({reinterpret_cast<const char*>(&starts), sizeof starts});
    fingerprint_.add(saying, author);
}

void SayingStore::shrinkToFit() {
    text_.shrinkToFit();
    starts_.shrinkToFit();
}

SayingStore::Starts SayingStore::startsAt(std::size_t index) const {
    Starts starts;
    std::memcpy(&starts, starts_.view().data() + index * sizeof starts, sizeof starts);
    return starts;
}

SayingStore::Entry SayingStore::operator[](std::size_t index) const {
    const Starts starts = startsAt(index);
    const std::size_t sayingStart = starts.saying;
    const std::size_t authorStart = starts.author & ~kEscapeBit;
    const std::size_t authorEnd = index + 1 < size() ? startsAt(index + 1).saying : text_.size();
    const std::string_view text = text_.view();
    return {text.substr(sayingStart, authorStart - sayingStart),
            text.substr(authorStart, authorEnd - authorStart), (starts.author & kEscapeBit) != 0};
}

std::size_t SayingStore::bytesHeld() const {
    return text_.capacity() + starts_.capacity();
}

}  // namespace zorivel::sayings::collections

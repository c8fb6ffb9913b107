#include "server/collections/saying_store.h"

#include <stdexcept>

namespace zorivel::sayings::collections {

void SayingStore::reserveText(std::size_t bytes) {
    text_.reserve(text_.size() + bytes);
}

void SayingStore::add(std::string_view saying, std::string_view author, bool needsEscaping) {
    if (text_.size() + saying.size() + author.size() >= kEscapeBit) {
        throw std::length_error("the sayings together are larger than 2 GiB");
    }
    sayingStarts_.push_back(static_cast<std::uint32_t>(text_.size()));
    text_.append(saying);
    authorStarts_.push_back(static_cast<std::uint32_t>(text_.size()) |
                            (needsEscaping ? kEscapeBit : 0));
    text_.append(author);
    fingerprint_.add(saying, author);
}

void SayingStore::shrinkToFit() {
    text_.shrinkToFit();
    sayingStarts_.shrink_to_fit();
    authorStarts_.shrink_to_fit();
}

SayingStore::Entry SayingStore::operator[](std::size_t index) const {
    const std::size_t sayingStart = sayingStarts_[index];
    const std::size_t authorStart = authorStarts_[index] & ~kEscapeBit;
    const std::size_t authorEnd =
        index + 1 < sayingStarts_.size() ? sayingStarts_[index + 1] : text_.size();
    const std::string_view text = text_.view();
    return {text.substr(sayingStart, authorStart - sayingStart),
            text.substr(authorStart, authorEnd - authorStart),
            (authorStarts_[index] & kEscapeBit) != 0};
}

std::size_t SayingStore::bytesHeld() const {
    return text_.capacity() +
           (sayingStarts_.capacity() + authorStarts_.capacity()) * sizeof(std::uint32_t);
}

}  // namespace zorivel::sayings::collections

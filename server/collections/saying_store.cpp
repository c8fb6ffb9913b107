/*
 * Joins sealed parts and singly added entries into one indexed sequence with a running
 * fingerprint. ends_ runs parallel to parts_ and turns a collection index into a part and a place
 * within it. At most one part is open, always the last; shrinkToFit seals it, and the next add
 * starts another.
 */
#include "server/collections/saying_store.h"

#include <algorithm>
#include <stdexcept>

namespace zorivel::sayings::collections {

void SayingStore::join(SipHasher& hasher, std::size_t size, std::uint64_t fingerprint) {
    hasher.updateWord(size);
    hasher.updateWord(fingerprint);
}

void SayingStore::refreshFingerprint() {
    if (open_ == nullptr) {
        fingerprint_ = joined_.finish();
        return;
    }
    // Works on a copy, because the open part may still grow and joined_ must cover closed parts
    // only.
    SipHasher withOpen = joined_;
    join(withOpen, open_->size(), openFingerprint_.value());
    fingerprint_ = withOpen.finish();
}

void SayingStore::addPart(std::shared_ptr<const SayingPart> part) {
    if (part == nullptr || part->size() == 0) {
        return;
    }
    if (!part->sealed()) {
        throw std::logic_error("a store takes sealed parts only");
    }
    // The open part is closed first, so that its entries keep their place before the new ones in
    // both the order and the hash.
    shrinkToFit();
    join(joined_, part->size(), part->fingerprint());
    size_ += part->size();
    ends_.push_back(size_);
    parts_.push_back(std::move(part));
    refreshFingerprint();
}

void SayingStore::add(std::string_view saying, std::string_view author, bool needsEscaping) {
    if (open_ == nullptr) {
        open_ = std::make_shared<SayingPart>();
        parts_.push_back(open_);
        // A placeholder, which the entry's own count replaces below.
        ends_.push_back(size_);
    }
    open_->add(saying, author, needsEscaping);
    openFingerprint_.add(saying, author);
    ends_.back() = ++size_;
    refreshFingerprint();
}

void SayingStore::shrinkToFit() {
    if (open_ != nullptr) {
        open_->seal();
        join(joined_, open_->size(), openFingerprint_.value());
        open_ = nullptr;
        openFingerprint_ = {};
        refreshFingerprint();
    }
}

SayingStore::Entry SayingStore::operator[](std::size_t index) const {
    // The first part that ends past the index holds it.
    const auto end = std::upper_bound(ends_.begin(), ends_.end(), index);
    const auto at = static_cast<std::size_t>(end - ends_.begin());
    // With ends_ of 3 and 5, index 3 falls in the second part, as its entry 0.
    const std::size_t first = at == 0 ? 0 : ends_[at - 1];
    return (*parts_[at])[index - first];
}

std::size_t SayingStore::bytesHeld() const {
    std::size_t bytes = parts_.capacity() * sizeof(parts_[0]) + ends_.capacity() * sizeof(ends_[0]);
    for (const auto& part : parts_) {
        bytes += part->bytesHeld();
    }
    return bytes;
}

}  // namespace zorivel::sayings::collections

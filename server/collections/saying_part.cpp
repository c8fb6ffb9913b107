#include "server/collections/saying_part.h"

#include <bit>
#include <cstring>
#include <stdexcept>

namespace zorivel::sayings::collections {

namespace {

constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87u;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Fu;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9u;
constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63u;

// Eight bytes as a little-endian word, so that every machine hashes alike.
std::uint64_t wordAt(const char* bytes) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::big) {
        word = __builtin_bswap64(word);
    }
    return word;
}

std::uint64_t mixIn(std::uint64_t lane, std::uint64_t word) {
    return std::rotl(lane + word * kPrime2, 31) * kPrime1;
}

// A plain 64-bit hash of the part's bytes, in four lanes of eight bytes a
// step that the processor runs side by side: SipHash's one chain of rounds
// was a tenth of loading. Nothing is secret here (the cookie carries the
// fingerprint only through a keyed hash); it tells collections apart.
std::uint64_t hashOf(std::string_view bytes, std::uint64_t seed) {
    const char* in = bytes.data();
    const char* const end = in + bytes.size();
    std::uint64_t lanes[4] = {seed + kPrime1 + kPrime2, seed + kPrime2, seed, seed - kPrime1};
    for (; end - in >= 32; in += 32) {
        for (int i = 0; i < 4; ++i) {
            lanes[i] = mixIn(lanes[i], wordAt(in + 8 * i));
        }
    }
    std::uint64_t hash = std::rotl(lanes[0], 1) + std::rotl(lanes[1], 7) +
                         std::rotl(lanes[2], 12) + std::rotl(lanes[3], 18);
    for (const std::uint64_t lane : lanes) {
        hash = (hash ^ mixIn(0, lane)) * kPrime1 + kPrime4;
    }
    hash += bytes.size();
    for (; end - in >= 8; in += 8) {
        hash = std::rotl(hash ^ mixIn(0, wordAt(in)), 27) * kPrime1 + kPrime4;
    }
    for (; in < end; ++in) {
        hash = std::rotl(hash ^ (static_cast<unsigned char>(*in) * kPrime3), 11) * kPrime1;
    }
    hash ^= hash >> 33;
    hash *= kPrime2;
    hash ^= hash >> 29;
    hash *= kPrime3;
    hash ^= hash >> 32;
    return hash;
}

}  // namespace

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
    fingerprint_ = hashOf(text_.view(), count_);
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

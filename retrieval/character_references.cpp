#include "retrieval/character_references.h"

#include <algorithm>

namespace zorivel {

bool NamedReferenceMatcher::take(char16_t c) {
    // Names are ASCII.
    if (c >= 0x80) {
        return false;
    }
    const char next = static_cast<char>(c);
    std::span<const NamedCharacterReference> rest = candidates_;
    // A name that ends here sorts before the longer names it begins; it
    // cannot go on.
    if (!rest.empty() && rest.front().name.size() == taken_) {
        rest = rest.subspan(1);
    }
    // The rest share their first taken_ characters and are sorted by the next one.
    const std::size_t at = taken_;
    const auto first = std::lower_bound(
        rest.begin(), rest.end(), next,
        [at](const NamedCharacterReference& r, char ch) { return r.name[at] < ch; });
    const auto last = std::upper_bound(
        first, rest.end(), next,
        [at](char ch, const NamedCharacterReference& r) { return ch < r.name[at]; });
    if (first == last) {
        return false;
    }
    candidates_ = std::span<const NamedCharacterReference>(first, last);
    ++taken_;
    return true;
}

const NamedCharacterReference* NamedReferenceMatcher::complete() const {
    if (taken_ == 0 || candidates_.empty() || candidates_.front().name.size() != taken_) {
        return nullptr;
    }
    return &candidates_.front();
}

char32_t numericReferenceCharacter(std::uint32_t value) {
    constexpr char32_t kReplacement = 0xFFFD;
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return kReplacement;
    }
    return c1Replacement(value);
}

std::u16string decodeCharacterReferences(std::u16string_view text) {
    // The decoded text is never longer than the text.
    std::u16string decoded(text.size(), u'\0');
    Utf16Writer out(decoded.data());
    decodeCharacterReferences(text.begin(), text.end(), out);
    decoded.resize(static_cast<std::size_t>(out.end() - decoded.data()));
    return decoded;
}

}  // namespace zorivel

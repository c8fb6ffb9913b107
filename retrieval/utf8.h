#pragma once

#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace zorivel {

// Decodes a span of the page into 16-bit code units by the page's own
// narrow rule: one-, two- and three-byte forms only, overlong forms and
// encoded surrogates taken as they come. A span that breaks the rule
// anywhere (a four-byte form included) decodes to empty text, never to a
// partial result.
std::u16string decodeUtf8(std::string_view bytes);

// How many code units decodeUtf8 gives for the span, found without
// decoding it; nullopt when the span breaks the rule.
std::optional<std::size_t> decodedUtf8Length(std::string_view bytes);

// The code units of a span that decodedUtf8Length accepted, decoded one at a
// time as they are read, so a long span can be gone through without
// holding its decoded text. On any other span the units are meaningless.
class Utf8UnitIterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = char16_t;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = char16_t;

    Utf8UnitIterator() = default;
    explicit Utf8UnitIterator(const char* at) : at_(reinterpret_cast<const unsigned char*>(at)) {}

    char16_t operator*() const {
        const unsigned b = at_[0];
        if (b < 0x80) {
            return static_cast<char16_t>(b);
        }
        if ((b & 0x20) == 0) {
            return static_cast<char16_t>(((b & 0x1Fu) << 6) | (at_[1] & 0x3Fu));
        }
        return static_cast<char16_t>(((b & 0x0Fu) << 12) | ((at_[1] & 0x3Fu) << 6) |
                                     (at_[2] & 0x3Fu));
    }
    Utf8UnitIterator& operator++() {
        const unsigned b = at_[0];
        at_ += b < 0x80 ? 1 : (b & 0x20) == 0 ? 2 : 3;
        return *this;
    }
    Utf8UnitIterator operator++(int) {
        Utf8UnitIterator before = *this;
        ++*this;
        return before;
    }
    friend bool operator==(Utf8UnitIterator, Utf8UnitIterator) = default;

private:
    const unsigned char* at_ = nullptr;
};

// Encodes code units as UTF-8 for output. Surrogate pairs become one
// four-byte form; a lone surrogate, which UTF-8 cannot carry, becomes U+FFFD.
std::string encodeUtf8(std::u16string_view text);

}  // namespace zorivel

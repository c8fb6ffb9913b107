#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "retrieval/character_reference_table.h"

namespace zorivel {

// The saying and the author are HTML text. Their character references are
// decoded as the HTML standard's tokenizer decodes them in text (outside
// attributes):
// - a named reference is the longest of the standard's names that follows
//   the ampersand, with or without its semicolon where the name is an old
//   one that may stand without it ("&notit;" is "¬it;");
// - "&#" and decimal digits, or "&#x" and hexadecimal digits, with or
//   without a semicolon, stand for that character; zero, surrogates and
//   values past U+10FFFF become U+FFFD, and 0x80 to 0x9F the Windows-1252
//   characters of the standard's table;
// - an ampersand that starts no reference stays as it is, and so does
//   everything else, mark-up included.
// The text is in UTF-16: a character past U+FFFF becomes a surrogate pair.
// The result is never longer than the text.
std::u16string decodeCharacterReferences(std::u16string_view text);

// Finds the longest named reference at one place of a text, given the
// characters after the ampersand one at a time.
class NamedReferenceMatcher {
public:
    // Takes the next character; false, and nothing changes, when no name
    // goes on with it.
    bool take(char16_t c);
    // The reference whose whole name the characters taken so far spell.
    const NamedCharacterReference* complete() const;

private:
    // The names that begin with the characters taken so far.
    std::span<const NamedCharacterReference> candidates_ = namedCharacterReferences();
    std::size_t taken_ = 0;
};

// What a numeric reference to value stands for (value already held at
// 0x110000 where the digits ran higher).
char32_t numericReferenceCharacter(std::uint32_t value);

// Writes decoded text into a buffer known to be large enough.
class Utf16Writer {
public:
    explicit Utf16Writer(char16_t* at) : at_(at) {}
    void unit(char16_t c) { *at_++ = c; }
    void character(char32_t c) {
        if (c > 0xFFFF) {
            unit(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            unit(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            unit(static_cast<char16_t>(c));
        }
    }
    char16_t* end() const { return at_; }

private:
    char16_t* at_;
};

// Counts the code units of decoded text without keeping it.
class Utf16Counter {
public:
    void unit(char16_t) { ++count_; }
    void character(char32_t c) { count_ += c > 0xFFFF ? 2 : 1; }
    std::size_t count() const { return count_; }

private:
    std::size_t count_ = 0;
};

namespace references_detail {

inline int digitValue(char16_t c, bool hex) {
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (hex && c >= u'a' && c <= u'f') {
        return c - u'a' + 10;
    }
    if (hex && c >= u'A' && c <= u'F') {
        return c - u'A' + 10;
    }
    return -1;
}

// in stands after "&#". On a reference, gives its character to out, moves in
// past it and returns true; else changes nothing.
template <typename Units, typename Out>
bool readNumeric(Units& in, const Units end, Out& out) {
    Units at = in;
    const bool hex = at != end && (*at == u'x' || *at == u'X');
    if (hex) {
        ++at;
    }
    constexpr std::uint32_t kPastUnicode = 0x110000;
    std::uint32_t value = 0;
    bool digits = false;
    for (int d = 0; at != end && (d = digitValue(*at, hex)) >= 0; ++at) {
        // Held at the first value past Unicode, so any number of digits fits.
        value = std::min(value * (hex ? 16u : 10u) + static_cast<std::uint32_t>(d), kPastUnicode);
        digits = true;
    }
    if (!digits) {
        return false;
    }
    if (at != end && *at == u';') {
        ++at;
    }
    out.character(numericReferenceCharacter(value));
    in = at;
    return true;
}

// in stands after the ampersand. On a named reference, gives its characters
// to out, moves in past the longest name and returns true; else changes nothing.
template <typename Units, typename Out>
bool readNamed(Units& in, const Units end, Out& out) {
    NamedReferenceMatcher matcher;
    const NamedCharacterReference* found = nullptr;
    Units after = in;
    for (Units at = in; at != end && matcher.take(*at);) {
        ++at;
        if (const NamedCharacterReference* name = matcher.complete()) {
            found = name;
            after = at;
        }
    }
    if (found == nullptr) {
        return false;
    }
    out.character(found->first);
    if (found->second != 0) {
        out.character(found->second);
    }
    in = after;
    return true;
}

}  // namespace references_detail

// decodeCharacterReferences over any forward range of code units, its
// result given to out (a Utf16Writer, a Utf16Counter or alike): so the text
// can be read as it is decoded from UTF-8, and measured before it is made.
template <typename Units, typename Out>
void decodeCharacterReferences(Units in, const Units end, Out& out) {
    while (in != end) {
        const char16_t c = *in;
        ++in;
        if (c != u'&') {
            out.unit(c);
            continue;
        }
        const bool numeric = in != end && *in == u'#';
        if (numeric) {
            Units afterHash = in;
            ++afterHash;
            if (references_detail::readNumeric(afterHash, end, out)) {
                in = afterHash;
                continue;
            }
        } else if (references_detail::readNamed(in, end, out)) {
            continue;
        }
        out.unit(u'&');
    }
}

}  // namespace zorivel

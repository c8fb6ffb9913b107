// Extraction and decoding of arbitrary pages. The cut and the narrow UTF-8
// rule are checked against a reference written straight from their rules,
// the character references read off the span against their decoding in the
// whole decoded text; the press's display of the result and the output
// encoding must hold up.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "retrieval/character_references.h"
#include "retrieval/plain_text_box.h"
#include "retrieval/press.h"
#include "retrieval/saying.h"
#include "retrieval/shown_text.h"
#include "retrieval/utf8.h"
#include "fuzz/check.h"

namespace {

using zorivel::fuzz::check;

// Inputs are far below 2 GiB, so plain 64-bit arithmetic gives what the
// 32-bit wrapping positions give.
std::int64_t referenceSearch(std::string_view page, std::string_view needle) {
    const std::size_t at = page.find(needle);
    return page.empty() || at == std::string_view::npos ? 0 : static_cast<std::int64_t>(at) + 1;
}

std::string_view referenceSubstring(std::string_view page, std::int64_t start, std::int64_t count) {
    const auto length = static_cast<std::int64_t>(page.size());
    if (page.empty() || start > length || count <= 0)
        return {};
    if (start < 1)
        start = 1;
    if (count > length - start + 1)
        count = length - start + 1;
    return page.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(count));
}

bool continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

std::optional<std::u16string> referenceDecode(std::string_view bytes) {
    std::u16string out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        const std::size_t left = bytes.size() - i - 1;
        if (b < 0x80) {
            out += static_cast<char16_t>(b);
            i += 1;
        } else if (!(b & 0x20)) {
            if (left < 1 || !continuation(static_cast<unsigned char>(bytes[i + 1])))
                return std::nullopt;
            out += static_cast<char16_t>((b & 0x1F) << 6 | (bytes[i + 1] & 0x3F));
            i += 2;
        } else {
            if (left < 2 || !continuation(static_cast<unsigned char>(bytes[i + 1])) ||
                !continuation(static_cast<unsigned char>(bytes[i + 2])))
                return std::nullopt;
            out += static_cast<char16_t>((b & 0x0F) << 12 | (bytes[i + 1] & 0x3F) << 6 |
                                         (bytes[i + 2] & 0x3F));
            i += 3;
        }
    }
    return out;
}

std::u16string decodedOrEmpty(std::string_view bytes) {
    return referenceDecode(bytes).value_or(std::u16string());
}

// Strict UTF-8: shortest forms, no surrogates, nothing past U+10FFFF.
bool validUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t n;
        char32_t cp;
        if (b < 0x80) {
            n = 1, cp = b;
        } else if (b >= 0xC2 && b <= 0xDF) {
            n = 2, cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            n = 3, cp = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            n = 4, cp = b & 0x07;
        } else {
            return false;
        }
        if (i + n > s.size())
            return false;
        for (std::size_t k = 1; k < n; ++k) {
            if (!continuation(static_cast<unsigned char>(s[i + k])))
                return false;
            cp = cp << 6 | (s[i + k] & 0x3F);
        }
        const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view page(reinterpret_cast<const char*>(data), size);
    using namespace zorivel;

    check(decodeUtf8(page) == decodedOrEmpty(page), "decoding differs from the reference");

    const std::int64_t t = referenceSearch(page, kTextMarker);
    const std::int64_t v = referenceSearch(page, kVoteMarker);
    const std::int64_t a = referenceSearch(page, kAuthorMarker);
    const SayingSpans spans = cutSaying(page);
    const std::string_view saying =
        referenceSubstring(page, t + static_cast<std::int64_t>(kTextMarker.size()), a - t - 65);
    const std::string_view author =
        referenceSubstring(page, a + static_cast<std::int64_t>(kAuthorMarker.size()), v - a - 85);
    // Same bytes at the same place: the spans are views into the page.
    check(spans.saying.data() == saying.data() || spans.saying.empty(), "saying cut elsewhere");
    check(spans.saying == saying, "saying span differs from the reference");
    check(spans.author.data() == author.data() || spans.author.empty(), "author cut elsewhere");
    check(spans.author == author, "author span differs from the reference");

    // The lines shown are the spans' UTF-8 text with its references decoded,
    // measured alike without being made.
    const std::u16string sayingText = decodeCharacterReferences(decodedOrEmpty(saying));
    const std::u16string authorText = decodeCharacterReferences(decodedOrEmpty(author));
    check(shownLength(saying) == sayingText.size() && shownLength(author) == authorText.size(),
          "measured length differs from the decoded text's");
    PlainTextBox box;
    const auto error = press(box, [&] { return std::string(page); });
    if (sayingText.size() > kMaxLineLength || authorText.size() > kMaxLineLength) {
        check(error.has_value() && box.lines().empty(), "an overlong line went unnoticed");
        return 0;
    }

    const Saying found = extractSaying(page);
    check(found.saying == sayingText && found.author == authorText,
          "extracted text differs from the reference");

    // The box takes each line up to its first zero unit; a saying with one
    // fails the append, so the author never follows.
    const std::u16string sayingLine = found.saying.substr(0, found.saying.find(u'\0'));
    const std::u16string authorLine = found.author.substr(0, found.author.find(u'\0'));
    if (found.saying.find(u'\0') == std::u16string::npos &&
        found.author.find(u'\0') == std::u16string::npos) {
        check(!error, "a page without zero units failed to show");
        check(box.lines().size() == 2 && box.lines()[0].text == sayingLine &&
                  box.lines()[1].text == authorLine,
              "the box does not hold the saying and the author");
    } else {
        check(error.has_value(), "a zero unit in a line went unnoticed");
    }
    check(validUtf8(box.utf8Text()), "the box's text does not encode as valid UTF-8");
    return 0;
}

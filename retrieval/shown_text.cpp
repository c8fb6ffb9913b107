#include "retrieval/shown_text.h"

#include <optional>

#include "retrieval/character_references.h"
#include "retrieval/utf8.h"

namespace zorivel {

namespace {

// A span longer than this is read as it is decoded, never decoded whole; past
// this many code units its text is measured before its buffer is made: a
// long text of references may show only a few characters.
constexpr std::size_t kMeasureFrom = 64 * 1024;

template <typename Out>
void decodeSpan(std::string_view span, Out& out) {
    decodeCharacterReferences(Utf8UnitIterator(span.data()),
                              Utf8UnitIterator(span.data() + span.size()), out);
}

}  // namespace

std::u16string shownText(std::string_view span) {
    if (span.size() <= kMeasureFrom) {
        // A span of ordinary length: decoded whole, then its references in
        // place, which is quicker. What is read always lies ahead of what is
        // written, as no reference is shorter than what it stands for.
        std::u16string text = decodeUtf8(span);
        if (text.find(u'&') != std::u16string::npos) {
            const char16_t* const begin = text.data();
            Utf16Writer out(text.data());
            decodeCharacterReferences(begin, begin + text.size(), out);
            text.resize(static_cast<std::size_t>(out.end() - text.data()));
        }
        return text;
    }
    const std::optional<std::size_t> units = decodedUtf8Length(span);
    if (!units) {
        return {};
    }
    // Decoding references only ever shortens the text.
    std::u16string text(*units <= kMeasureFrom ? *units : shownLength(span), u'\0');
    Utf16Writer out(text.data());
    decodeSpan(span, out);
    text.resize(static_cast<std::size_t>(out.end() - text.data()));
    return text;
}

std::size_t shownLength(std::string_view span) {
    if (!decodedUtf8Length(span)) {
        return 0;
    }
    Utf16Counter out;
    decodeSpan(span, out);
    return out.count();
}

}  // namespace zorivel

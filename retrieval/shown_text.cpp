#include "retrieval/shown_text.h"

#include <optional>

#include "retrieval/character_references.h"
#include "retrieval/utf8.h"

namespace zorivel {

namespace {

// Past this many code units of UTF-8 text, the text is measured before its
// buffer is made: a long text of references may show only a few characters.
constexpr std::size_t kMeasureFrom = 64 * 1024;

template <typename Out>
void decodeSpan(std::string_view span, Out& out) {
    decodeCharacterReferences(Utf8UnitIterator(span.data()),
                              Utf8UnitIterator(span.data() + span.size()), out);
}

}  // namespace

std::u16string shownText(std::string_view span) {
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

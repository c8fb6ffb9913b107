/*
 * Cuts the saying and its author out of a page by the positions of three markers, then decodes
 * them for display. cutSaying returns views into the page; extractSaying passes each through
 * lineText, so its result owns its text.
 */
#include "retrieval/saying.h"

#include <stdexcept>
#include <string>

#include "retrieval/shown_text.h"

namespace zorivel {

namespace {

Position length(std::string_view marker) {
    return static_cast<Position>(marker.size());
}

std::u16string lineText(std::string_view span, std::string_view what) {
    // No span shows more characters than it has bytes, so only a long one
    // needs measuring.
    if (span.size() > kMaxLineLength) {
        // Bytes can outnumber characters: 5000 bytes of two-byte characters measure 2500 and pass.
        const std::size_t length = shownLength(span);
        if (length > kMaxLineLength) {
            throw std::runtime_error(std::string(what) + " of " + std::to_string(length) +
                                     " characters is longer than the program shows (at most " +
                                     std::to_string(kMaxLineLength) + ")");
        }
    }
    return shownText(span);
}

}  // namespace

SayingSpans cutSaying(std::string_view page) {
    // Each search starts from the page's first byte; none depends on another.
    const Position t = search(page, kTextMarker);
    const Position v = search(page, kVoteMarker);
    const Position a = search(page, kAuthorMarker);

    const Position sayingStart = addPositions(t, length(kTextMarker));
    // With the text marker at 1 and a five-byte saying, the author marker is at 71, so the count
    // is 71 - 1 - 65 = 5. Without an author marker, t = 10 gives -75, which substring turns into
    // an empty span.
    const Position sayingCount = addPositions(addPositions(a, -std::int64_t{t}), -kSayingClosing);
    const Position authorStart = addPositions(a, length(kAuthorMarker));
    const Position authorCount = addPositions(addPositions(v, -std::int64_t{a}), -kAuthorClosing);

    return {substring(page, sayingStart, sayingCount), substring(page, authorStart, authorCount)};
}

Saying extractSaying(std::string_view page) {
    const SayingSpans spans = cutSaying(page);
    Saying found;
    found.saying = lineText(spans.saying, "saying");
    found.author = lineText(spans.author, "author");
    return found;
}

}  // namespace zorivel

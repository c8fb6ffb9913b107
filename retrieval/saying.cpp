#include "retrieval/saying.h"

#include "retrieval/utf8.h"

namespace zorivel {

namespace {

Position length(std::string_view marker) {
    return static_cast<Position>(marker.size());
}

}  // namespace

SayingSpans cutSaying(std::string_view page) {
    // Each search starts from the page's first byte; none depends on another.
    const Position t = search(page, kTextMarker);
    const Position v = search(page, kVoteMarker);
    const Position a = search(page, kAuthorMarker);

    const Position sayingStart = addPositions(t, length(kTextMarker));
    const Position sayingCount = addPositions(addPositions(a, -std::int64_t{t}), -kSayingClosing);
    const Position authorStart = addPositions(a, length(kAuthorMarker));
    const Position authorCount = addPositions(addPositions(v, -std::int64_t{a}), -kAuthorClosing);

    return {substring(page, sayingStart, sayingCount), substring(page, authorStart, authorCount)};
}

Saying extractSaying(std::string_view page) {
    const SayingSpans spans = cutSaying(page);
    return {decodeUtf8(spans.saying), decodeUtf8(spans.author)};
}

}  // namespace zorivel

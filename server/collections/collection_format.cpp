/*
 * Picks the collection form in one pass over the lines, stopping early only at a separator line;
 * the others set two flags that are weighed at the end.
 */
#include "server/collections/collection_format.h"

#include "server/collections/fortune_collection.h"

namespace zorivel::sayings::collections {

namespace {

constexpr std::string_view kBlanks = " \t";

// Only the first tab counts: a line like "\tword" has nothing but blanks before it and gives
// false.
bool holdsTextBeforeATab(std::string_view line) {
    const auto tab = line.find('\t');
    return tab != std::string_view::npos &&
           line.substr(0, tab).find_first_not_of(kBlanks) != std::string_view::npos;
}

}  // namespace

CollectionFormat detectCollectionFormat(std::string_view text) {
    bool tabbedLine = false;
    bool otherText = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // An unterminated last line takes the whole rest, since end + 1 would wrap to 0 there and
        // the loop would never finish.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (line == kFortuneSeparator) {
            return CollectionFormat::Fortune;
        }
        if (line.starts_with('#') || line.find_first_not_of(kBlanks) == std::string_view::npos) {
            continue;
        }
        if (holdsTextBeforeATab(line)) {
            tabbedLine = true;
        } else {
            otherText = true;
        }
    }
    return otherText && !tabbedLine ? CollectionFormat::Fortune : CollectionFormat::TabSeparated;
}

}  // namespace zorivel::sayings::collections

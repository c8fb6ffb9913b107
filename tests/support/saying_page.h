#pragma once

#include <string>
#include <string_view>

#include "retrieval/saying.h"

namespace zorivel::testing {

// The mark-up the site puts after the saying and after the author: exactly as
// many bytes as the press skips before the next marker.
inline constexpr std::string_view kAfterSaying = "</td>\n\t\t</tr>\n\t\t<tr>\n\t\t\t<td class=\"by\">";
inline constexpr std::string_view kAfterAuthor =
    "</td>\n\t\t</tr>\n\t</table>\n\t<div class=\"votes\">\n\t\t<b>+</b>\n\t";
static_assert(kAfterSaying.size() == kSayingTrailerLength);
static_assert(kAfterAuthor.size() == kAuthorTrailerLength);

// Everything of a page but the saying and the author, for pages that are
// shaped otherwise: mark-up of other lengths, more bytes around the block.
struct PageShape {
    std::string head =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Sayings</title></head>\n"
        "<body>\n\t<table class=\"saying\">\n\t\t<tr>\n\t\t\t";
    std::string afterSaying{kAfterSaying};
    std::string afterAuthor{kAfterAuthor};
    std::string tail = "<a href=\"/vote/\">vote</a></div>\n</body></html>\n";
};

// A sayings page laid out as the site serves it: the head, the text marker,
// the saying, its mark-up, the author marker, the name, its mark-up, the vote
// marker and the tail.
inline std::string sayingPage(std::string_view saying, std::string_view author,
                              const PageShape& shape = {}) {
    std::string page = shape.head;
    page += kTextMarker;
    page += saying;
    page += shape.afterSaying;
    page += kAuthorMarker;
    page += author;
    page += shape.afterAuthor;
    page += kVoteMarker;
    page += shape.tail;
    return page;
}

// What the box holds after a press that showed them, as PlainTextBox::utf8Text
// and the terminal mode give it.
inline std::string shownSaying(std::string_view saying, std::string_view author) {
    return std::string(saying) + "\n" + std::string(author) + "\n";
}

inline const std::string kFirstSaying = "Тише едешь — дальше будешь.";
inline const std::string kFirstAuthor = "Русская пословица";
inline const std::string kSecondSaying = "Век живи — век учись.";
inline const std::string kSecondAuthor = "Луций Анней Сенека";

}  // namespace zorivel::testing

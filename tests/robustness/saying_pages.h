#pragma once

#include <string>
#include <string_view>

#include "retrieval/saying.h"

namespace zorivel::testing {

// A sayings page laid out as the site serves it: the saying 39 bytes of
// mark-up before the author marker, the name 57 bytes before the vote marker.
inline std::string sayingPage(std::string_view saying, std::string_view author) {
    static constexpr std::string_view afterSaying =
        "</td>\n\t\t</tr>\n\t\t<tr>\n\t\t\t<td class=\"by\">";
    static constexpr std::string_view afterAuthor =
        "</td>\n\t\t</tr>\n\t</table>\n\t<div class=\"votes\">\n\t\t<b>+</b>\n\t";
    static_assert(afterSaying.size() == kSayingTrailerLength);
    static_assert(afterAuthor.size() == kAuthorTrailerLength);
    std::string page =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Sayings</title></head>\n"
        "<body>\n\t<table class=\"saying\">\n\t\t<tr>\n\t\t\t";
    page += kTextMarker;
    page += saying;
    page += afterSaying;
    page += kAuthorMarker;
    page += author;
    page += afterAuthor;
    page += kVoteMarker;
    page += "<a href=\"/vote/\">vote</a></div>\n</body></html>\n";
    return page;
}

// What the box holds after a press that showed them, as PlainTextBox::utf8Text gives it.
inline std::string shownSaying(std::string_view saying, std::string_view author) {
    return std::string(saying) + "\n" + std::string(author) + "\n";
}

inline const std::string kFirstSaying = "Тише едешь — дальше будешь.";
inline const std::string kFirstAuthor = "Русская пословица";
inline const std::string kSecondSaying = "Век живи — век учись.";
inline const std::string kSecondAuthor = "Луций Анней Сенека";

}  // namespace zorivel::testing

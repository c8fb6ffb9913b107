/*
 * Assembles the HTML answer for one saying by appending fixed markup, three markers and the two
 * texts to a buffer the caller owns. The order of the appends is the layout the program cuts by,
 * so it cannot be rearranged. With escaping on, each text goes through appendEscaped, which asks
 * fourByteForm at every byte that isn't a markup character whether a longer character starts
 * there. No state is kept between calls.
 */
#include "server/pages/saying_page.h"

#include <cstdio>
#include <optional>

#include "retrieval/page_layout.h"

namespace zorivel::sayings::pages {

namespace {

constexpr std::string_view kHead =
    "<!DOCTYPE html>\n"
    "<html lang=\"ru\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<title>Случайное изречение</title>\n"
    "</head>\n"
    "<body>\n"
    "<table class=\"rand-saying\">\n"
    "<tr>";

// The program finds the author this many bytes after the saying ends ...
constexpr std::string_view kAfterSaying = "</td></tr>\n<tr class=\"rand-saying-by\">\n";
// ... and the vote block this many bytes after the name ends.
constexpr std::string_view kAfterAuthor =
    "</td></tr>\n</table>\n<div class=\"rand-saying-controls\">\n  ";
// The reader counts bytes here, so rewording either string must fail to build unless the shared
// length changes with it.
static_assert(kAfterSaying.size() == kSayingTrailerLength);
static_assert(kAfterAuthor.size() == kAuthorTrailerLength);

constexpr std::string_view kTail =
    "<a href=\"/saying/\">Ещё изречение</a></div>\n"
    "</div>\n"
    "</body>\n"
    "</html>\n";

// The character of a four-byte UTF-8 form at the start of text, if one is there.
std::optional<char32_t> fourByteForm(std::string_view text) {
    if (text.size() < 4) {
        return std::nullopt;
    }
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0xF0 || lead > 0xF4) {
        return std::nullopt;
    }
    // F0 9F 98 80 gives 0, then 0x1F, 0x1F18 >> 0 shifted on by six bits, and ends as 0x1F600.
    char32_t character = lead & 0x07u;
    for (std::size_t k = 1; k < 4; ++k) {
        const auto next = static_cast<unsigned char>(text[k]);
        if ((next & 0xC0u) != 0x80u) {
            return std::nullopt;
        }
        character = (character << 6) | (next & 0x3Fu);
    }
    // The lead byte alone does not settle the range: F0 80 80 80 is an overlong zero, and F4 90 80
    // 80 comes to 0x110000.
    if (character < 0x10000 || character > 0x10FFFF) {
        return std::nullopt;
    }
    return character;
}

void appendEscaped(std::string_view text, std::string& escaped) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
            case '&':
                escaped += "&amp;";
                continue;
            case '<':
                escaped += "&lt;";
                continue;
            case '>':
                escaped += "&gt;";
                continue;
            case '"':
                escaped += "&quot;";
                continue;
            default:
                break;
        }
        if (const auto character = fourByteForm(text.substr(i))) {
            // The longest reference, &#x10FFFF; takes ten characters and the closing NUL.
            char reference[16];
            std::snprintf(reference, sizeof reference, "&#x%X;", static_cast<unsigned>(*character));
            escaped += reference;
            // Skips three bytes; the loop's own increment passes the fourth.
            i += 3;
        } else {
            escaped += c;
        }
    }
}

}  // namespace

void renderSayingPage(std::string_view saying, std::string_view author, bool escape,
                      std::string& page) {
    auto appendText = [&page, escape](std::string_view text) {
        if (escape) {
            appendEscaped(text, page);
        } else {
            page.append(text);
        }
    };
    // The buffer is emptied before either text is read, so saying and author must not point into
    // page.
    page.clear();
    page.append(kHead).append(kTextMarker);
    appendText(saying);
    page.append(kAfterSaying).append(kAuthorMarker);
    appendText(author);
    page.append(kAfterAuthor).append(kVoteMarker).append(kTail);
}

}  // namespace zorivel::sayings::pages

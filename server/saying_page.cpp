/*
 * Renders a saying's page as one run of appends: markup, text marker, saying, author marker, name,
 * vote marker and tail. The overload taking an entry always escapes and returns a new string,
 * while the other fills the caller's buffer and escapes only when asked. Both escaping paths, and
 * escapeHtml, share appendEscaped.
 */
#include "server/saying_page.h"

#include "retrieval/saying.h"

namespace zorivel::sayings {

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
// The program steps over these strings by length, so a changed byte count has to stop the build.
static_assert(kAfterSaying.size() == kSayingTrailerLength);
static_assert(kAfterAuthor.size() == kAuthorTrailerLength);

constexpr std::string_view kTail =
    "<a href=\"/saying/\">Ещё изречение</a></div>\n"
    "</div>\n"
    "</body>\n"
    "</html>\n";

// One pass over the source, appending to the output, so the ampersand of a reference just written
// is never escaped again: a<b & c becomes a&lt;b &amp; c. Bytes of multi-byte characters fall to
// the default case and are copied unchanged.
void appendEscaped(std::string_view text, std::string& escaped) {
    for (const char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            default:
                escaped += c;
        }
    }
}

}  // namespace

// The reserve covers text with nothing to escape; each reference makes the string grow beyond it.
std::string escapeHtml(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    appendEscaped(text, escaped);
    return escaped;
}

std::string renderSayingPage(const SayingEntry& entry) {
    std::string page;
    renderSayingPage(entry.saying, entry.author, true, page);
    return page;
}

// Clearing comes first, so neither text may be a view into page. Whatever the buffer held before
// is lost.
void renderSayingPage(std::string_view saying, std::string_view author, bool escape,
                      std::string& page) {
    auto appendText = [&page, escape](std::string_view text) {
        if (escape) {
            appendEscaped(text, page);
        } else {
            page.append(text);
        }
    };
    page.clear();
    page.append(kHead).append(kTextMarker);
    appendText(saying);
    page.append(kAfterSaying).append(kAuthorMarker);
    appendText(author);
    page.append(kAfterAuthor).append(kVoteMarker).append(kTail);
}

}  // namespace zorivel::sayings

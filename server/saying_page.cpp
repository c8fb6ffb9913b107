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
static_assert(kAfterSaying.size() == kSayingTrailerLength);
static_assert(kAfterAuthor.size() == kAuthorTrailerLength);

constexpr std::string_view kTail =
    "<a href=\"/saying/\">Ещё изречение</a></div>\n"
    "</div>\n"
    "</body>\n"
    "</html>\n";

}  // namespace

std::string escapeHtml(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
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
    return escaped;
}

std::string renderSayingPage(const SayingEntry& entry) {
    std::string page;
    page.append(kHead)
        .append(kTextMarker)
        .append(escapeHtml(entry.saying))
        .append(kAfterSaying)
        .append(kAuthorMarker)
        .append(escapeHtml(entry.author))
        .append(kAfterAuthor)
        .append(kVoteMarker)
        .append(kTail);
    return page;
}

}  // namespace zorivel::sayings

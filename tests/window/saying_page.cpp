/*
 * Joins markers, texts and dots into a page; the 39 and 57 dots must match the lengths the press
 * skips.
 */
#include "saying_page.h"

std::string sayingPage(std::string_view saying, std::string_view author) {
    std::string page = "<html><body><table><tr><td id=\"rand-saying-text\">";
    page += saying;
    page += std::string(39, '.');
    page += "<td id=\"rand-saying-author\">";
    page += author;
    page += std::string(57, '.');
    page += "<div id=\"saying-vote-block\"></div></body></html>";
    return page;
}

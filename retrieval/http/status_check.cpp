/*
 * Sorts a response head into page, redirect, unreadable or other answer, and throws for all but
 * the first, quoting the server's text through printable().
 */
#include "retrieval/http/status_check.h"

#include "retrieval/http/ascii.h"
#include "retrieval/http/http_error.h"

namespace zorivel::http {

namespace {

// An empty Location counts as none, so a 200 carrying one is still a page.
const std::string* location(const ResponseHead& head) {
    const std::string* l = head.find("Location");
    return l && !l->empty() ? l : nullptr;
}

}  // namespace

bool isPage(const ResponseHead& head) {
    return head.status >= 200 && head.status < 300 && !location(head);
}

void checkStatus(const ResponseHead& head, const std::string& peer) {
    if (isPage(head))
        return;
    // A Location makes even a 201 a redirect; a 302 without one is reported with an empty target.
    if (const std::string* l = location(head);
        l || (head.status >= 300 && head.status < 400 && head.status != 304))
        throw HttpStatusError(peer + ": redirect (status " + std::to_string(head.status) +
                              ") to \"" + printable(l ? *l : std::string()) + "\" is not followed");
    if (head.status < 0)
        throw HttpStatusError(peer + ": unreadable status line \"" + printable(head.statusLine) +
                              "\"");
    // A 404 or 304 without a Location ends here.
    throw HttpStatusError(peer + ": answered \"" + printable(head.statusLine) + "\"");
}

}  // namespace zorivel::http

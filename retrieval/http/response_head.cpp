/*
 * Looks up header fields by a linear scan in arrival order, either stopping at the first match or
 * gathering from all of them.
 */
#include "retrieval/http/response_head.h"

#include "retrieval/http/ascii.h"

namespace zorivel::http {

const std::string* ResponseHead::find(std::string_view name) const {
    for (const Header& h : headers) {
        if (equalsIgnoreCase(h.name, name))
            return &h.value;
    }
    return nullptr;
}

// The views point into the stored header values, so they must not outlive them or a change to
// headers.
std::vector<std::string_view> ResponseHead::listElements(std::string_view name) const {
    std::vector<std::string_view> elements;
    for (const Header& h : headers) {
        if (!equalsIgnoreCase(h.name, name))
            continue;
        std::string_view rest = h.value;
        for (;;) {
            const std::size_t comma = rest.find(',');
            // Without a comma, substr takes all that remains, so the last element needs no
            // separate case.
            if (const std::string_view element = trim(rest.substr(0, comma)); !element.empty())
                elements.push_back(element);
            if (comma == std::string_view::npos)
                break;
            rest.remove_prefix(comma + 1);
        }
    }
    return elements;
}

}  // namespace zorivel::http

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

}  // namespace zorivel::http

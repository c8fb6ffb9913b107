#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zorivel::http {

struct Header {
    std::string name;
    std::string value;
};

// The status line and header fields of one answer.
struct ResponseHead {
    std::string statusLine;
    int status = -1;  // -1: the status line held no readable code
    std::vector<Header> headers;

    // The first field of that name, letter case ignored; null when absent.
    const std::string* find(std::string_view name) const;
    // The elements of every field of that name read as one comma-separated
    // list (RFC 9110 §5.3), each trimmed, empty ones left out.
    std::vector<std::string_view> listElements(std::string_view name) const;
};

}  // namespace zorivel::http

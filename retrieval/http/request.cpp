/*
 * Assembles the request text in a single string, from the request line to the blank line that ends
 * the head.
 */
#include "retrieval/http/request.h"

namespace zorivel::http {

std::string buildGetRequest(const Url& url, std::string_view cookies) {
    std::string request;
    // The fixed text takes 136 bytes with the Cookie line, leaving 24 for whatever hostHeader adds
    // to the host.
    request.reserve(160 + url.target.size() + url.host.size() + cookies.size());
    request += "GET ";
    request += url.target;
    request +=
        " HTTP/1.1\r\n"
        "Content-Type: text/html\r\n"
        "Host: ";
    request += hostHeader(url);
    request +=
        "\r\n"
        "Accept: text/html, */*\r\n"
        "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
    if (!cookies.empty()) {
        request += "Cookie: ";
        request += cookies;
        request += "\r\n";
    }
    request += "\r\n";
    return request;
}

}  // namespace zorivel::http

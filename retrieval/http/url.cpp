/*
 * Splits an http or https address into host, port, TLS flag and target, and builds address and
 * Host header text back from such parts. parseUrl works on a copy with backslashes turned into
 * slashes: it settles the scheme, checks the characters, cuts off the target, then separates host
 * from port. Its refusals leave through reject, which throws HttpError quoting the address as the
 * caller gave it. formatUrl relies on hostHeader, which asks defaultPort whether the port has to
 * be written.
 */
#include "retrieval/http/url.h"

#include <algorithm>

#include "retrieval/http/ascii.h"
#include "retrieval/http/http_error.h"

namespace zorivel::http {

namespace {

[[noreturn]] void reject(std::string_view address, std::string_view why) {
    throw HttpError("not an http[s]://host[:port]/path address: \"" + std::string(address) +
                    "\" (" + std::string(why) + ")");
}

}  // namespace

Url parseUrl(std::string_view address) {
    std::string text(address);
    std::replace(text.begin(), text.end(), '\\', '/');

    Url url;
    const auto startsWith = [&](std::string_view scheme) {
        return text.size() >= scheme.size() &&
               equalsIgnoreCase(std::string_view(text).substr(0, scheme.size()), scheme);
    };
    std::string_view scheme = "http://";
    if (startsWith("https://")) {
        scheme = "https://";
        url.secure = true;
        url.port = 443;
    } else if (!startsWith(scheme)) {
        reject(address, "the scheme must be http or https");
    }
    for (char ch : text) {
        // Where plain char is signed, bytes from 0x80 up would compare as negative and be refused
        // as control characters; the cast lets them through.
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c == 0x7f)
            reject(address, "it holds a space or a control character");
    }

    // rest, authority and portText are views into text, so text must not change from here on.
    std::string_view rest = std::string_view(text).substr(scheme.size());
    rest = rest.substr(0, rest.find('#'));
    const std::size_t slash = rest.find('/');
    const std::string_view authority = rest.substr(0, slash);
    url.target = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));

    std::string_view portText;
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos)
            reject(address, "unclosed IPv6 literal");
        // The brackets stay in the host: "[::1]:8080" gives host "[::1]" and leaves ":8080" in
        // after.
        url.host = authority.substr(0, close + 1);
        // RFC 3986 §3.2.2: hexadecimal digits and colons, a dotted IPv4 tail.
        for (char c : authority.substr(1, close - 1)) {
            if (!isHexDigit(c) && c != ':' && c != '.')
                reject(address, "an IPv6 literal holds hexadecimal digits, colons and dots");
        }
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':')
                reject(address, "junk after the IPv6 literal");
            portText = after.substr(1);
            if (portText.empty())
                reject(address, "empty port");
        }
    } else {
        // The first colon ends the host, so an unbracketed "::1" has an empty host and is refused
        // below.
        const std::size_t colon = authority.find(':');
        url.host = authority.substr(0, colon);
        if (colon != std::string_view::npos) {
            portText = authority.substr(colon + 1);
            if (portText.empty())
                reject(address, "empty port");
        }
    }
    if (url.host.empty() || url.host == "[]")
        reject(address, "no host");
    if (url.host.find_first_of("@?#") != std::string::npos)
        reject(address, "user names and queries belong after the host");

    if (!portText.empty()) {
        unsigned long port = 0;
        for (char c : portText) {
            // Testing port before it grows keeps a long run of digits from overflowing: it is at
            // most 65535 here, so at most 655359 after the step.
            if (!isDigit(c) || port > 65535)
                reject(address, "the port must be a number from 1 to 65535");
            port = port * 10 + static_cast<unsigned long>(c - '0');
        }
        // Catches 0 and a last digit that went past the limit, as in 99999, where the loop ends
        // before testing again.
        if (port < 1 || port > 65535)
            reject(address, "the port must be a number from 1 to 65535");
        url.port = static_cast<std::uint16_t>(port);
    }
    return url;
}

std::string formatUrl(const Url& url) {
    return (url.secure ? "https://" : "http://") + hostHeader(url) + url.target;
}

std::string hostAndPort(std::string_view host, std::uint16_t port) {
    return std::string(host) + ":" + std::to_string(port);
}

std::uint16_t defaultPort(const Url& url) {
    return url.secure ? 443 : 80;
}

std::string hostHeader(const Url& url) {
    return url.port == defaultPort(url) ? url.host : hostAndPort(url.host, url.port);
}

std::string resolverHost(std::string_view host) {
    // The size test also keeps front() and back() off an empty view, where they are undefined.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        return std::string(host.substr(1, host.size() - 2));
    return std::string(host);
}

}  // namespace zorivel::http

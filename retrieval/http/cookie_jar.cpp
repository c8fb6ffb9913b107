/*
 * Holds cookies in one vector and decides which of them go with a request. store() parses a
 * Set-Cookie value, settles its domain, path and expiry, then replaces a matching entry or appends
 * a new one; cookieHeader() filters, orders and joins the entries. Both lower-case the host first,
 * so domains compare byte for byte, and both purge by the time the caller passes. Nothing here
 * locks, so calls on one jar must not overlap.
 */
#include "retrieval/http/cookie_jar.h"

#include <arpa/inet.h>

#include <algorithm>
#include <limits>

#include "retrieval/http/ascii.h"
#include "retrieval/http/client_options.h"
#include "retrieval/http/cookie_date.h"
#include "retrieval/http/numbers.h"

namespace zorivel::http {

namespace {

bool isIpAddress(std::string_view host) {
    std::string h(host);
    // A bracketed host is taken as an IPv6 literal without a parse, since inet_pton does not
    // accept the brackets.
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']')
        return true;
    unsigned char buf[16];
    return inet_pton(AF_INET, h.c_str(), buf) == 1 || inet_pton(AF_INET6, h.c_str(), buf) == 1;
}

std::string_view unquoted(std::string_view v) {
    // The size test keeps a lone quote from counting as both the opening and the closing one.
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
        return v.substr(1, v.size() - 2);
    return v;
}

// The directory a request's cookies are chosen for: the path up to and
// including its last "/".
std::string_view requestDirectory(std::string_view target) {
    // The query goes first, so a slash inside it does not count: "/a/b?x=/c" gives "/a/". With no
    // slash at all, rfind's npos + 1 wraps to 0 and the result is empty.
    target = target.substr(0, target.find('?'));
    return target.substr(0, target.rfind('/') + 1);
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    // b must not be negative, or max - b would itself overflow; store() passes only a positive
    // Max-Age.
    return a > max - b ? max : a + b;
}

}  // namespace

bool domainMatches(std::string_view host, std::string_view domain) {
    if (host == domain)
        return true;
    return !isIpAddress(host) && host.size() > domain.size() && host.ends_with(domain) &&
           host[host.size() - domain.size() - 1] == '.';
}

std::string defaultCookiePath(std::string_view target) {
    target = target.substr(0, target.find('?'));
    if (target.empty() || target.front() != '/')
        return "/";
    const std::size_t last = target.rfind('/');
    // "/a/b?q" gives "/a", without the trailing slash; "/b" gives "/".
    return last == 0 ? "/" : std::string(target.substr(0, last));
}

void CookieJar::store(std::string_view setCookie, std::string_view requestHost,
                      std::string_view requestTarget, std::int64_t now) {
    if (setCookie.size() > Limits::maxCookieBytes)
        return;
    const std::string host = lowered(requestHost);

    std::string_view pair = setCookie.substr(0, setCookie.find(';'));
    const std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos)
        return;
    Cookie cookie;
    cookie.name = trim(pair.substr(0, eq));
    cookie.value = trim(pair.substr(eq + 1));
    if (cookie.name.empty())
        return;

    std::optional<std::int64_t> expires, maxAge;
    std::string domain;
    std::string path;
    // Without a semicolon pair spans the whole value, and substr at size + 1 would throw; hence
    // the test.
    std::string_view attributes =
        pair.size() < setCookie.size() ? setCookie.substr(pair.size() + 1) : std::string_view{};
    // When an attribute is repeated the later one wins, but an Expires or Max-Age that does not
    // parse leaves the earlier value standing.
    while (!attributes.empty()) {
        const std::size_t semi = attributes.find(';');
        const std::string_view attribute = attributes.substr(0, semi);
        attributes =
            semi == std::string_view::npos ? std::string_view{} : attributes.substr(semi + 1);

        const std::size_t aeq = attribute.find('=');
        // With no "=", aeq is npos and the key is the whole attribute, which is how a bare
        // "Secure" is recognised.
        const std::string_view key = trim(attribute.substr(0, aeq));
        const std::string_view value =
            aeq == std::string_view::npos ? std::string_view{} : trim(attribute.substr(aeq + 1));
        if (equalsIgnoreCase(key, "expires")) {
            if (auto t = parseCookieDate(value))
                expires = t;
        } else if (equalsIgnoreCase(key, "max-age")) {
            if (auto seconds = parseMaxAge(value))
                maxAge = seconds;
        } else if (equalsIgnoreCase(key, "domain")) {
            std::string_view d = value;
            if (d.starts_with('.'))
                d.remove_prefix(1);
            domain = lowered(d);
        } else if (equalsIgnoreCase(key, "path")) {
            path = unquoted(value);
        } else if (equalsIgnoreCase(key, "secure")) {
            cookie.secure = true;
        }
    }

    // RFC 6265 §5.3 step 6: a Domain the host does not domain-match is
    // refused; without one the cookie belongs to this host alone.
    if (domain.empty()) {
        // An empty Domain attribute ends up here too; hostOnly keeps its default of true.
        cookie.domain = host;
    } else if (domainMatches(host, domain)) {
        cookie.domain = domain;
        cookie.hostOnly = isIpAddress(host);
    } else {
        return;
    }
    cookie.path = path.starts_with('/') ? path : defaultCookiePath(requestTarget);

    // Max-Age wins over Expires (RFC 6265 §5.3 step 3).
    if (maxAge)
        cookie.expiry =
            *maxAge <= 0 ? std::numeric_limits<std::int64_t>::min() : saturatingAdd(now, *maxAge);
    else if (expires)
        cookie.expiry = expires;

    // A cookie of the same name for the same domain, letter case ignored, is
    // replaced; an expired one takes its place only to be dropped with it.
    auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const Cookie& c) {
        return equalsIgnoreCase(c.name, cookie.name) && c.domain == cookie.domain;
    });
    // Replacing needs no free slot, so a cookie already held can be updated even when the jar is
    // full.
    if (same != cookies_.end()) {
        *same = std::move(cookie);
    } else {
        // Expired cookies are purged before the count so that they take no slot. If the jar is
        // still full, the new cookie is dropped and the old ones stay.
        dropExpired(now);
        if (cookies_.size() >= Limits::maxCookies)
            return;
        cookies_.push_back(std::move(cookie));
    }
    // This is how a server deletes a cookie: a Max-Age of 0 or a past Expires replaces the stored
    // one above, and both are gone here.
    dropExpired(now);
}

void CookieJar::dropExpired(std::int64_t now) {
    // A cookie whose expiry equals now is already expired; one without an expiry is kept.
    std::erase_if(cookies_, [now](const Cookie& c) { return c.expiry && *c.expiry <= now; });
}

std::string CookieJar::cookieHeader(std::string_view host, std::string_view target,
                                    std::int64_t now, bool secureChannel) {
    dropExpired(now);
    const std::string h = lowered(host);
    const std::string_view directory = requestDirectory(target);

    // These pointers lead into cookies_, so the vector must not change until the header is built;
    // the purge therefore comes first.
    std::vector<const Cookie*> chosen;
    for (const Cookie& c : cookies_) {
        const bool hostMatches = c.hostOnly ? h == c.domain : domainMatches(h, c.domain);
        // RFC 6265 §5.4: a Secure cookie goes out over TLS only.
        if (hostMatches && directory.starts_with(c.path) && (secureChannel || !c.secure) &&
            !c.value.empty())
            chosen.push_back(&c);
    }
    // Longer paths go first, and the stable sort leaves cookies with paths of equal length in
    // their stored order.
    std::stable_sort(chosen.begin(), chosen.end(), [](const Cookie* a, const Cookie* b) {
        return a->path.size() > b->path.size();
    });

    std::string header;
    for (const Cookie* c : chosen) {
        if (!header.empty())
            header += "; ";
        header += c->name;
        header += '=';
        header += c->value;
    }
    return header;
}

}  // namespace zorivel::http

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorivel::http {

struct Cookie {
    std::string name;
    std::string value;
    std::string domain;  // lower case, no leading dot
    std::string path;
    bool hostOnly = true;  // sent to exactly this host, not its subdomains
    bool secure = false;
    std::optional<std::int64_t> expiry;  // seconds since the epoch; none: for the run
};

// The client's cookies, in memory only, for as long as the client lives.
// Times are seconds since the epoch, passed in so that tests control them.
class CookieJar {
public:
    // Takes one Set-Cookie value that came with an answer to requestTarget on
    // requestHost. A cookie the host may not set is dropped without notice.
    void store(std::string_view setCookie, std::string_view requestHost,
               std::string_view requestTarget, std::int64_t now);

    // Drops the expired cookies, then returns the Cookie header's value for a
    // request, or "" when no cookie goes with it. Secure cookies go only
    // with a request over TLS (secureChannel).
    std::string cookieHeader(std::string_view host, std::string_view target, std::int64_t now,
                             bool secureChannel = false);

    const std::vector<Cookie>& cookies() const { return cookies_; }

private:
    void dropExpired(std::int64_t now);

    std::vector<Cookie> cookies_;
};

// RFC 6265 §5.1.3: whether host (lower case) domain-matches domain.
bool domainMatches(std::string_view host, std::string_view domain);

// RFC 6265 §5.1.4: the default path of a cookie set in answer to target.
std::string defaultCookiePath(std::string_view target);

}  // namespace zorivel::http

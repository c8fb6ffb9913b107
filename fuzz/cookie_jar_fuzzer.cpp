// Set-Cookie storing and choosing, driven by a sequence of answers and
// requests on a handful of related hosts. Whatever the input: the store never
// holds more than its limit, a cookie is kept only for a host that may set
// it, and a request carries exactly the cookies that domain-match its host
// (RFC 6265 §5.1.3), by a reference written apart from the store.

#include <arpa/inet.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "retrieval/http/client_options.h"
#include "retrieval/http/cookie_jar.h"

namespace {

using zorivel::http::Cookie;
using zorivel::http::CookieJar;
using zorivel::http::Limits;

// The detail is a view without a closing zero, hence the printed length. Aborting makes libFuzzer
// keep the input.
void check(bool ok, const char* what, std::string_view detail = {}) {
    if (ok)
        return;
    std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

// Changes ASCII letters only, whatever the locale, so the other bytes of a fuzzed host stay as
// they are.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Anything in square brackets counts as an address, without a look inside. The 16 bytes are what
// an IPv6 address needs.
bool ipAddress(const std::string& host) {
    unsigned char buf[16];
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        return true;
    return inet_pton(AF_INET, host.c_str(), buf) == 1 ||
           inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// RFC 6265 §5.1.3, host already in lower case.
bool referenceDomainMatch(const std::string& host, const std::string& domain) {
    if (host == domain)
        return true;
    // Addresses match only when equal. The host must also be strictly longer, or host[start - 1]
    // below would read before its beginning.
    if (ipAddress(host) || host.size() <= domain.size())
        return false;
    const std::size_t start = host.size() - domain.size();
    return host.compare(start, domain.size(), domain) == 0 && host[start - 1] == '.';
}

// Compares every field listed here, so a stored cookie with only a new value or expiry counts as
// new and is checked again.
bool sameCookie(const Cookie& a, const Cookie& b) {
    return a.name == b.name && a.value == b.value && a.domain == b.domain && a.path == b.path &&
           a.hostOnly == b.hostOnly && a.secure == b.secure && a.expiry == b.expiry;
}

std::string referenceHeader(const std::vector<Cookie>& cookies, const std::string& host,
                            std::string_view target) {
    // The query goes first, since it may hold a slash: "/saying/x?q=/y" gives "/saying/". Without
    // any slash, rfind's npos plus 1 wraps to 0 and the directory is empty.
    std::string_view dir = target.substr(0, target.find('?'));
    dir = dir.substr(0, dir.rfind('/') + 1);
    std::vector<const Cookie*> chosen;
    for (const Cookie& c : cookies) {
        const bool hostOk = c.hostOnly ? host == c.domain : referenceDomainMatch(host, c.domain);
        if (hostOk && dir.starts_with(c.path) && !c.secure && !c.value.empty())
            chosen.push_back(&c);
    }
    // Longer paths come first; the stable sort keeps cookies with paths of equal length in the
    // jar's order, which the header must show too.
    std::stable_sort(chosen.begin(), chosen.end(), [](const Cookie* a, const Cookie* b) {
        return a->path.size() > b->path.size();
    });
    std::string header;
    for (const Cookie* c : chosen)
        header += (header.empty() ? "" : "; ") + c->name + "=" + c->value;
    return header;
}

// Parents and subdomains, a lookalike suffix, another letter case, a single label and addresses:
// the cases where domain matching is easily got wrong.
constexpr std::array<std::string_view, 10> kHosts = {
    "example.org", "www.example.org", "a.b.example.org", "EXAMPLE.org", "org",
    "example.com", "badexample.org",  "127.0.0.1",       "[::1]",       "localhost"};
constexpr std::array<std::string_view, 6> kTargets = {"/saying/",       "/", "/a/b/c",
                                                      "/saying/x?q=/y", "",  "noslash"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    CookieJar jar;
    std::int64_t now = 1'700'000'000;
    while (input.remaining_bytes() > 0) {
        const int op = input.ConsumeIntegralInRange(0, 3);
        const std::string host = input.ConsumeBool() ? std::string(input.PickValueInArray(kHosts))
                                                     : input.ConsumeRandomLengthString(40);
        const std::string target = std::string(input.PickValueInArray(kTargets));
        if (input.ConsumeBool()) {
            const auto step = input.ConsumeIntegralInRange<std::int64_t>(0, 100'000);
            // Time stands still rather than overflow. The step is never negative, so the
            // subtraction can't overflow either.
            now = now > std::numeric_limits<std::int64_t>::max() - step ? now : now + step;
        } else {
            // Any value at all, so the clock may also jump backwards or below zero.
            now = input.ConsumeIntegral<std::int64_t>();
        }
        // The jar gets the host as drawn, the reference the lower-case form it expects.
        const std::string h = lower(host);

        // Three of the four operations store, the fourth asks for a header.
        if (op < 3) {
            const std::string setCookie = input.ConsumeRandomLengthString(300);
            // A copy taken before storing; only cookies missing from it are checked below, because
            // older ones may belong to other hosts.
            const std::vector<Cookie> before = jar.cookies();
            jar.store(setCookie, host, target, now);
            check(jar.cookies().size() <= Limits::maxCookies, "store over its limit");
            for (const Cookie& c : jar.cookies()) {
                const bool old = std::any_of(before.begin(), before.end(),
                                             [&](const Cookie& b) { return sameCookie(b, c); });
                if (old)
                    continue;
                check(referenceDomainMatch(h, c.domain), "kept for a host that may not set it",
                      c.domain);
                check(!c.hostOnly || c.domain == h, "host-only cookie of another host", c.domain);
                check(lower(c.domain) == c.domain && !c.name.empty(), "malformed cookie kept",
                      c.name);
                check(c.name.size() + c.value.size() <= Limits::maxCookieBytes,
                      "cookie over the size limit", c.name);
            }
        } else {
            // Asked before the jar is read for the reference, which tests no expiry: the two agree
            // only if no expired cookie that would match is still listed by then.
            const std::string header = jar.cookieHeader(host, target, now);
            check(header == referenceHeader(jar.cookies(), h, target),
                  "Cookie header differs from the reference", header);
        }
    }
    return 0;
}

/*
 * Runs tables of addresses through parseUrl and checks what comes out at the other end. An
 * accepted address must give the expected port, resolver name and GET request text, and must
 * survive being written back by formatUrl and parsed again. A refused one must throw HttpError.
 * Each table row becomes a test of its own, named after the row; two plain tests at the end cover
 * the choice of TLS and the host:port text.
 */
#include "retrieval/http/url.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "retrieval/http/http_error.h"
#include "retrieval/http/request.h"

namespace zorivel::http {
namespace {

// One accepted address and the pieces expected from it. The host appears twice because an IPv6
// literal keeps its brackets on the wire but loses them for the resolver: "[::1]:8080" against
// "::1".
struct AddressCase {
    const char* name;
    std::string address;
    // What goes on the wire: the request line's target and the Host line.
    std::string target;
    // Carries the port only where it differs from the scheme's own: http on 443 expects
    // "example.org:443", https on 443 plain "example.org".
    std::string host;
    std::string resolved;  // what the resolver is asked for
    std::uint16_t port;
    // GoogleTest finds this by argument-dependent lookup and shows a failing row by its name
    // instead of dumping its bytes.
    friend void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }
};

class AddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AddressTest, RequestCarriesTheAddressAsRfc9112Wants) {
    const AddressCase& c = GetParam();
    const Url url = parseUrl(c.address);
    EXPECT_EQ(url.port, c.port);
    EXPECT_EQ(resolverHost(url.host), c.resolved);
    const std::string request = buildGetRequest(url, "");
    // The text after the target pins its end, so a target with something left over, such as
    // "/saying/#top", fails here.
    EXPECT_TRUE(request.starts_with("GET " + c.target + " HTTP/1.1\r\n")) << request;
    // The line breaks on both sides make this a match of the whole line: "Host: localhost:80" does
    // not pass for an expected "localhost".
    EXPECT_NE(request.find("\r\nHost: " + c.host + "\r\n"), std::string::npos) << request;
    EXPECT_EQ(request.find('#'), std::string::npos) << request;
    // Written back, the address reads the same.
    EXPECT_EQ(buildGetRequest(parseUrl(formatUrl(url)), ""), request);
}

// The last argument turns the row's name into the test's name, so names must be unique within the
// suite and are best kept to letters and digits. In FragmentAfterQuery the cut falls at the first
// '#': "/?a=1#b?c" leaves "/?a=1", and the later '?' belongs to the fragment.
INSTANTIATE_TEST_SUITE_P(
    Addresses, AddressTest,
    ::testing::Values(
        AddressCase{"NameWithPort", "http://sayings.example.org:8080/saying/", "/saying/",
                    "sayings.example.org:8080", "sayings.example.org", 8080},
        AddressCase{"DefaultPortLeftOut", "http://localhost/saying/", "/saying/", "localhost",
                    "localhost", 80},
        AddressCase{"PortEightyWrittenOut", "http://localhost:80/", "/", "localhost", "localhost",
                    80},
        AddressCase{"NoPath", "http://example.org", "/", "example.org", "example.org", 80},
        AddressCase{"SchemeInCapitals", "HTTP://example.org/a", "/a", "example.org", "example.org",
                    80},
        AddressCase{"Query", "http://127.0.0.1:65535/a/b?c=d", "/a/b?c=d", "127.0.0.1:65535",
                    "127.0.0.1", 65535},
        AddressCase{"BackslashIsSlash", "http://example.org\\a\\b", "/a/b", "example.org",
                    "example.org", 80},
        // RFC 3986 §3.5: the fragment is the client's own; it is never sent.
        AddressCase{"FragmentDropped", "http://example.org/saying/#top", "/saying/", "example.org",
                    "example.org", 80},
        AddressCase{"FragmentAfterQuery", "http://example.org/?a=1#b?c", "/?a=1", "example.org",
                    "example.org", 80},
        AddressCase{"FragmentRightAfterHost", "http://example.org:81#x", "/", "example.org:81",
                    "example.org", 81},
        // RFC 9112 §3.2: an IPv6 literal keeps its brackets in Host, with the port.
        AddressCase{"Ipv6Loopback", "http://[::1]:8080/saying/", "/saying/", "[::1]:8080", "::1",
                    8080},
        AddressCase{"Ipv6DefaultPort", "http://[::1]/saying/", "/saying/", "[::1]", "::1", 80},
        AddressCase{"Ipv6WithIpv4Tail", "http://[::ffff:127.0.0.1]:9/", "/", "[::ffff:127.0.0.1]:9",
                    "::ffff:127.0.0.1", 9},
        AddressCase{"HttpsDefaultPortLeftOut", "https://example.org/saying/", "/saying/",
                    "example.org", "example.org", 443},
        AddressCase{"HttpsPortEightyWrittenOut", "https://example.org:80/", "/", "example.org:80",
                    "example.org", 80},
        AddressCase{"Https443WrittenOut", "HTTPS://example.org:443/a", "/a", "example.org",
                    "example.org", 443},
        AddressCase{"HttpsIpv6", "https://[::1]:8443/saying/", "/saying/", "[::1]:8443", "::1",
                    8443},
        AddressCase{"HttpPort443WrittenOut", "http://example.org:443/", "/", "example.org:443",
                    "example.org", 443},
        AddressCase{"Ipv6Full", "http://[2001:DB8:0:0:8:800:200C:417A]/", "/",
                    "[2001:DB8:0:0:8:800:200C:417A]", "2001:DB8:0:0:8:800:200C:417A", 80}),
    [](const auto& row) { return row.param.name; });

struct RefusedCase {
    const char* name;
    std::string address;
    friend void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }
};

class RefusedAddressTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedAddressTest, FailsWithTheAddressInTheMessage) {
    const RefusedCase& c = GetParam();
    try {
        parseUrl(c.address);
        // FAIL returns from the test, so an accepted address ends here. An exception of another
        // type passes the handler below and GoogleTest reports it as a failure.
        FAIL() << "accepted " << c.address;
    } catch (const HttpError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("not an http[s]://host[:port]/path address"))
            << e.what();
    }
}

// Several rows sit just past an accepted one: port 65536 against 65535, "[::1" against "[::1]".
// The LineBreak row matters because the target is copied into the request line, where "\r\nX: y"
// would start a header line of its own.
INSTANTIATE_TEST_SUITE_P(
    Addresses, RefusedAddressTest,
    ::testing::Values(
        RefusedCase{"SchemeWithoutSlashes", "https:example.org/saying/"},
        RefusedCase{"HttpsWithoutHost", "https:///saying/"},
        RefusedCase{"HttpsPortZero", "https://example.org:0/"},
        RefusedCase{"Ftp", "ftp://example.org/"}, RefusedCase{"NoScheme", "example.org/saying/"},
        RefusedCase{"NoHost", "http:///saying/"}, RefusedCase{"OnlyAFragment", "http://#x"},
        RefusedCase{"PortZero", "http://example.org:0/"},
        RefusedCase{"PortTooLarge", "http://example.org:65536/"},
        RefusedCase{"PortWithLetters", "http://example.org:80x/"},
        RefusedCase{"EmptyPort", "http://example.org:/"},
        RefusedCase{"UserName", "http://user@example.org/"},
        RefusedCase{"Space", "http://example.org/a b"},
        RefusedCase{"LineBreak", "http://example.org/a\r\nX: y"},
        RefusedCase{"Delete", "http://example.org/a\x7f"},
        RefusedCase{"Ipv6Unclosed", "http://[::1/saying/"}, RefusedCase{"Ipv6Empty", "http://[]/"},
        RefusedCase{"Ipv6WithZone", "http://[fe80::1%25eth0]/"},
        RefusedCase{"Ipv6NotHex", "http://[::g]/"}, RefusedCase{"Ipv6JunkAfter", "http://[::1]x/"},
        RefusedCase{"Ipv6EmptyPort", "http://[::1]:/"}),
    [](const auto& row) { return row.param.name; });

// The scheme alone decides, in whatever case it is written: https on 8443 is secure, http on 443
// is not.
TEST(Address, SchemeSaysWhetherTheRequestTravelsOverTls) {
    EXPECT_TRUE(parseUrl("https://example.org/").secure);
    EXPECT_TRUE(parseUrl("HtTpS://example.org:8443/").secure);
    EXPECT_FALSE(parseUrl("http://example.org:443/").secure);
    EXPECT_EQ(formatUrl(parseUrl("https://example.org:443/saying/")),
              "https://example.org/saying/");
    // Port 80 has to stay in an https address; left out, it would read back as 443.
    EXPECT_EQ(formatUrl(parseUrl("https://example.org:80/")), "https://example.org:80/");
}

// Unlike the Host line, this form keeps the port even when it is 80, and it expects an IPv6 host
// to arrive with its brackets on.
TEST(Address, HostAndPortNamesThePeerOneWay) {
    EXPECT_EQ(hostAndPort("example.org", 80), "example.org:80");
    EXPECT_EQ(hostAndPort("[::1]", 8080), "[::1]:8080");
}

}  // namespace
}  // namespace zorivel::http

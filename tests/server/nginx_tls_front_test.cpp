// The shipped TLS site (packaging/nginx/sites-available) on nginx-light in
// front of two sayings servers sharing a deck key, with a certificate made
// at test time from a test root: the window's presses over https:// go
// through the whole deck, and browsers get HTTP/2.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "raw_http.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback_client.h"
#include "tests/support/nginx_process.h"

namespace zorivel::sayings {
namespace {

using namespace testing;
using zorivel::testing::ChildProcess;
namespace fs = std::filesystem;

// An unreadable file gives an empty string, so a missing site file shows up as a failed
// replacement in replaceAll.
std::string readText(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces every occurrence; fails the test when there is none.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    // A fatal assertion returns from this function only; the caller carries on with the text
    // unchanged.
    ASSERT_NE(text.find(from), std::string::npos) << from;
    // The search resumes after the inserted text. If an instance listened on 8081 itself, from and
    // to would be equal, and searching from the start again would never end.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Two instances read the same sayings and deck key, nginx terminates TLS in front of them, and
// exactly as many presses as there are sayings must show each one once.
TEST(NginxTlsFront, PressesOverHttpsDealTheWholeDeckAndBrowsersGetHttp2) {
    constexpr int kSize = 20;
    const fs::path& pki = zorivel::testing::testPki();
    ASSERT_FALSE(pki.empty()) << "the test certificates could not be made";
    const fs::path dir = fs::temp_directory_path() / ("nginx-tls-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    {
        // The enclosing block closes this stream, so the whole collection is on disk before the
        // servers start. Each line is a saying, a tab and its author, such as "Saying 3", tab,
        // "Author 3".
        std::ofstream sayings(dir / "sayings.tsv");
        for (int i = 0; i < kSize; ++i)
            sayings << "Saying " << i << "\tAuthor " << i << "\n";
        std::ofstream(dir / "deck.key") << "0f1e2d3c4b5a69788796a5b4c3d2e1f0\n";
        fs::permissions(dir / "deck.key", fs::perms::owner_read | fs::perms::owner_write);
    }
    {
        const std::vector<std::string> extra{"--sayings", (dir / "sayings.tsv").string(),
                                             "--deck-key-file", (dir / "deck.key").string()};
        // Port 0 lets the system choose a free port, which waitForListening then reports. Separate
        // logs show which instance answered.
        auto instance = [&](const char* log) {
            std::vector<std::string> argv{ZORIVEL_SAYINGS_BINARY, "--port", "0", "--access-log",
                                          (dir / log).string()};
            argv.insert(argv.end(), extra.begin(), extra.end());
            return argv;
        };
        ChildProcess first(instance("first.log"));
        ChildProcess second(instance("second.log"));
        // Both instances are already started here, so their start-ups overlap instead of adding
        // up.
        const int firstPort = waitForListening(first);
        const int secondPort = waitForListening(second);
        ASSERT_GT(firstPort, 0);
        ASSERT_GT(secondPort, 0);

        // The shipped site as it is, with the instances' ports, a loopback
        // port of nginx's own and the test's certificate.
        const std::string shipped = readText(fs::path(ZORIVEL_SOURCE_DIR) /
                                             "packaging/nginx/sites-available/zorivel-sayings-tls");
        // The port is known only when this callback runs. It edits a fresh copy of the shipped
        // text, so every string to replace is still there if it is called again with another port.
        zorivel::testing::NginxProcess nginx(dir / "nginx", 1, [&](const std::vector<int>& ports) {
            std::string site = shipped;
            replaceAll(site, "127.0.0.1:8081", "127.0.0.1:" + std::to_string(firstPort));
            replaceAll(site, "127.0.0.1:8082", "127.0.0.1:" + std::to_string(secondPort));
            replaceAll(site, "listen 443 ssl http2;",
                       "listen 127.0.0.1:" + std::to_string(ports[0]) + " ssl http2;");
            // Without the IPv6 listener, nginx binds nothing but the loopback port given to it.
            replaceAll(site, "listen [::]:443 ssl http2;", "");
            replaceAll(site, "/etc/ssl/certs/sayings.example.org.fullchain.pem",
                       (pki / "rsa.chain.pem").string());
            replaceAll(site, "/etc/ssl/private/sayings.example.org.key",
                       (pki / "rsa.key").string());
            // The name has to agree with the host in the URL the presses use below.
            replaceAll(site, "server_name sayings.example.org;", "server_name localhost;");
            // The temporary stream closes at the end of this statement, before nginx follows the
            // include.
            std::ofstream(dir / "site.conf") << site;
            return "  include " + (dir / "site.conf").string() + ";";
        });
        ASSERT_TRUE(nginx.ready()) << nginx.errors();
        const int port = nginx.port();
        const std::string url = "https://localhost:" + std::to_string(port) + "/saying/";

        ChildProcess::Options trusting;
        // OpenSSL takes its trusted roots from this variable, so the test root is accepted by this
        // child without touching the system's store.
        trusting.environment = {"SSL_CERT_FILE=" + (pki / "ca.pem").string()};
        ChildProcess presses(
            {ZORIVEL_PROGRAM, "--print", "--count", std::to_string(kSize), "--url", url}, trusting);
        ASSERT_EQ(presses.waitForExit(kPatience), 0) << presses.readErrors();
        std::vector<std::string> sayings;
        std::istringstream out(presses.out());
        for (std::string line; std::getline(out, line);) {
            // Each press prints a saying line and an author line, so 20 presses give 40 lines, and
            // the prefix keeps the 20 sayings.
            if (line.starts_with("Saying "))
                sayings.push_back(line);
        }
        ASSERT_EQ(sayings.size(), static_cast<std::size_t>(kSize)) << presses.out();
        // std::unique finds only neighbouring duplicates, so the lines are sorted first. With 20
        // lines and no duplicate among them, all 20 sayings were dealt.
        std::sort(sayings.begin(), sayings.end());
        EXPECT_EQ(std::unique(sayings.begin(), sayings.end()), sayings.end())
            << "a saying twice in one deck:\n"
            << presses.out();
        // Both instances dealt from the one deck.
        EXPECT_NE(readText(dir / "first.log"), "");
        EXPECT_NE(readText(dir / "second.log"), "");

        // A browser is offered HTTP/2 on the same site.
        ChildProcess browser({"/usr/bin/curl", "-s", "--http2", "--cacert",
                              (pki / "ca.pem").string(), "-o", "/dev/null", "-w", "%{http_version}",
                              url});
        // The body goes to /dev/null, which leaves only the HTTP version curl used on its standard
        // output.
        EXPECT_EQ(browser.waitForExit(kPatience), 0);
        const std::string errors = browser.readErrors();
        EXPECT_EQ(browser.out(), "2") << errors;
    }
    // The block above has ended by now, so nginx and then both instances were destroyed before the
    // directory holding their files is removed.
    fs::remove_all(dir);
}

}  // namespace
}  // namespace zorivel::sayings

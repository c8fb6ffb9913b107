// The shipped nginx configuration in front of two sayings servers, with
// nginx-light itself on loopback ports: one instance stops in the middle of
// a run of presses, and every press still gets its saying; instances sharing
// a deck key deal one deck between them.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "raw_http.h"
#include "test_files.h"
#include "tests/support/child_process.h"
#include "tests/support/nginx_process.h"

namespace zorivel::sayings {
namespace {

using namespace testing;
using zorivel::testing::ChildProcess;

constexpr int kPresses = 200;

void replaceOnce(std::string& text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

std::size_t lineCount(const std::filesystem::path& file) {
    const std::string text = readFile(file);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// nginx-light with the shipped site in front of two instances, run as this
// user with everything it writes in a directory of its own, on a loopback
// port of its own. Stops at the end of the test.
class NginxFront {
public:
    NginxFront(const std::filesystem::path& dir, int firstPort, int secondPort) {
        // The shipped site as it is, with the two instances' ports and a
        // loopback port of its own for nginx.
        std::string site = readFile(std::filesystem::path(ZORIVEL_SOURCE_DIR) /
                                    "packaging/nginx/zorivel-sayings.conf");
        replaceOnce(site, "127.0.0.1:8081", "127.0.0.1:" + std::to_string(firstPort));
        replaceOnce(site, "127.0.0.1:8082", "127.0.0.1:" + std::to_string(secondPort));
        replaceOnce(site, "listen 80;", "listen 127.0.0.1:@PORT@;");
        replaceOnce(site, "listen [::]:80;", "");
        nginx_.emplace(dir, 1, [&](const std::vector<int>& ports) {
            std::string listening = site;
            replaceOnce(listening, "@PORT@", std::to_string(ports[0]));
            std::ofstream(dir / "site.conf") << listening;
            return "  include " + (dir / "site.conf").string() + ";";
        });
        if (nginx_->ready()) {
            url_ = "http://127.0.0.1:" + std::to_string(nginx_->port()) + "/saying/";
        }
    }
    ~NginxFront() { EXPECT_TRUE(nginx_->stop(kPatience)); }
    NginxFront(const NginxFront&) = delete;
    NginxFront& operator=(const NginxFront&) = delete;

    // The page's address through nginx; empty if nginx did not start.
    const std::string& url() const { return url_; }
    std::string errors() const { return nginx_->errors(); }

private:
    std::optional<zorivel::testing::NginxProcess> nginx_;
    std::string url_;
};

// Two instances, each with an access log of its own in dir and any further
// options, and nginx in front of them.
struct TwoBehindNginx {
    static std::vector<std::string> instance(const std::filesystem::path& dir, const char* log,
                                             const std::vector<std::string>& extra) {
        std::vector<std::string> argv{ZORIVEL_SAYINGS_BINARY, "--port", "0", "--access-log",
                                      (dir / log).string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return argv;
    }
    TwoBehindNginx(const std::filesystem::path& dir, const std::vector<std::string>& extra = {})
        : first(instance(dir, "first.log", extra)), second(instance(dir, "second.log", extra)) {
        const int firstPort = waitForListening(first);
        const int secondPort = waitForListening(second);
        if (firstPort > 0 && secondPort > 0) {
            nginx.emplace(dir, firstPort, secondPort);
        }
    }
    // The page's address through nginx; empty if a part did not start.
    std::string url() const { return nginx ? nginx->url() : ""; }
    std::string errors() const { return nginx ? nginx->errors() : second.err() + first.err(); }

    ChildProcess first;
    ChildProcess second;
    std::optional<NginxFront> nginx;
};

TEST(NginxFront, EveryPressSucceedsWhileOneInstanceStops) {
    const auto dir = freshDirectory("nginx-front");
    {
        TwoBehindNginx front(dir);
        ASSERT_FALSE(front.url().empty()) << "did not start: " << front.errors();
        ChildProcess& first = front.first;

        ChildProcess presses({ZORIVEL_PROGRAM, "--print", "--count", std::to_string(kPresses),
                              "--url", front.url()});
        // A few presses in (two lines each: the saying and its author), the
        // first instance is stopped.
        // The presses are held still while it stops, so that the stop
        // falls in the middle of the run however fast the presses go.
        for (int line = 0; line < 10; ++line) {
            ASSERT_TRUE(presses.readLine(kPatience)) << presses.readErrors();
        }
        presses.sendSignal(SIGSTOP);
        const bool stoppedMidway = !presses.waitForEnd(0ms);
        first.sendSignal(SIGTERM);
        EXPECT_EQ(first.waitForExit(kPatience), 0);
        presses.sendSignal(SIGCONT);

        EXPECT_EQ(presses.waitForExit(kPatience), 0);
        EXPECT_EQ(presses.readErrors(), "");
        const std::size_t firstServed = lineCount(dir / "first.log");
        const std::size_t secondServed = lineCount(dir / "second.log");
        EXPECT_TRUE(stoppedMidway);
        EXPECT_GE(firstServed, 1u);
        EXPECT_GE(firstServed + secondServed, static_cast<std::size_t>(kPresses));
        EXPECT_GT(secondServed, static_cast<std::size_t>(kPresses) - firstServed - 1);
        RecordProperty("served",
                       std::to_string(firstServed) + " + " + std::to_string(secondServed));
    }
    std::filesystem::remove_all(dir);
}

TEST(NginxFront, InstancesSharingTheDeckKeyDealEachSayingOnceAcrossBoth) {
    // N presses through nginx over a collection of N sayings, answered by
    // both instances in turn: each saying once, then each once again.
    constexpr int kSize = 20;
    const auto dir = freshDirectory("nginx-deck");
    {
        std::ofstream sayings(dir / "sayings.tsv");
        for (int i = 0; i < kSize; ++i) {
            sayings << "Saying " << i << "\tAuthor " << i << "\n";
        }
        std::ofstream(dir / "deck.key") << "d8a1f3c2b7e6049581c2a3f4e5d6b7c8\n";
        std::filesystem::permissions(dir / "deck.key", std::filesystem::perms::owner_read |
                                                           std::filesystem::perms::owner_write);
    }
    {
        const TwoBehindNginx front(dir, {"--sayings", (dir / "sayings.tsv").string(),
                                         "--deck-key-file", (dir / "deck.key").string()});
        ASSERT_FALSE(front.url().empty()) << "did not start: " << front.errors();

        ChildProcess presses({ZORIVEL_PROGRAM, "--print", "--count", std::to_string(2 * kSize),
                              "--url", front.url()});
        ASSERT_EQ(presses.waitForExit(kPatience), 0) << presses.readErrors();
        std::vector<std::string> lines;
        std::istringstream out(presses.out());
        for (std::string line; std::getline(out, line);) {
            lines.push_back(line);
        }
        ASSERT_EQ(lines.size(), 4u * kSize) << presses.out();
        for (int deck = 0; deck < 2; ++deck) {
            std::vector<std::string> sayings;
            for (int i = deck * kSize; i < (deck + 1) * kSize; ++i) {
                sayings.push_back(lines[2 * static_cast<std::size_t>(i)]);
            }
            std::sort(sayings.begin(), sayings.end());
            EXPECT_EQ(std::unique(sayings.begin(), sayings.end()), sayings.end())
                << "a saying twice in deck " << deck;
            EXPECT_EQ(sayings.size(), static_cast<std::size_t>(kSize));
        }
        // nginx spreads the presses over both instances.
        EXPECT_GT(lineCount(dir / "first.log"), 0u);
        EXPECT_GT(lineCount(dir / "second.log"), 0u);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zorivel::sayings

// The shipped nginx configuration in front of two sayings servers, with
// nginx-light itself on loopback ports: one instance stops in the middle of
// a run of presses, and every press still gets its saying.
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
#include <regex>
#include <sstream>
#include <string>

#include "raw_http.h"
#include "tests/support/child_process.h"

namespace zorivel::sayings {
namespace {

using namespace testing;
using zorivel::testing::ChildProcess;

constexpr int kPresses = 50;

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void replaceOnce(std::string& text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

std::string findNginx() {
    for (const char* candidate : {"/usr/sbin/nginx", "/usr/bin/nginx"}) {
        if (::access(candidate, X_OK) == 0) {
            return candidate;
        }
    }
    ADD_FAILURE() << "nginx is not installed (Debian package nginx-light)";
    return "nginx";
}

std::size_t lineCount(const std::filesystem::path& file) {
    const std::string text = readFile(file);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(NginxFront, EveryPressSucceedsWhileOneInstanceStops) {
    const auto dir =
        std::filesystem::path(::testing::TempDir()) / ("nginx-front-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "temp");

    ChildProcess first(
        {ZORIVEL_SAYINGS_BINARY, "--port", "0", "--access-log", (dir / "first.log").string()});
    ChildProcess second(
        {ZORIVEL_SAYINGS_BINARY, "--port", "0", "--access-log", (dir / "second.log").string()});
    const int firstPort = waitForListening(first);
    const int secondPort = waitForListening(second);
    ASSERT_GT(firstPort, 0);
    ASSERT_GT(secondPort, 0);

    // The shipped site as it is, with the two instances' ports and a
    // loopback port of its own for nginx.
    const int port = zorivel::testing::freeLoopbackPort();
    std::string site = readFile(std::filesystem::path(ZORIVEL_SOURCE_DIR) /
                                "packaging/nginx/zorivel-sayings.conf");
    replaceOnce(site, "127.0.0.1:8081", "127.0.0.1:" + std::to_string(firstPort));
    replaceOnce(site, "127.0.0.1:8082", "127.0.0.1:" + std::to_string(secondPort));
    replaceOnce(site, "listen 80;", "listen 127.0.0.1:" + std::to_string(port) + ";");
    replaceOnce(site, "listen [::]:80;", "");
    std::ofstream(dir / "site.conf") << site;
    // nginx run as this user, everything it writes under dir.
    const std::string temp = (dir / "temp").string();
    std::ofstream(dir / "nginx.conf")
        << "daemon off;\nworker_processes 2;\npid " << (dir / "nginx.pid").string() << ";\n"
        << "error_log " << (dir / "error.log").string() << " warn;\n"
        << "events { worker_connections 256; }\n"
        << "http {\n  access_log off;\n"
        << "  client_body_temp_path " << temp << "/body;\n"
        << "  proxy_temp_path " << temp << "/proxy;\n"
        << "  fastcgi_temp_path " << temp << "/fastcgi;\n"
        << "  uwsgi_temp_path " << temp << "/uwsgi;\n"
        << "  scgi_temp_path " << temp << "/scgi;\n"
        << "  include " << (dir / "site.conf").string() << ";\n}\n";
    ChildProcess nginx({findNginx(), "-p", dir.string(), "-e", (dir / "error.log").string(), "-c",
                        (dir / "nginx.conf").string()});
    int ready = -1;
    for (int attempt = 0; attempt < 200 && ready < 0; ++attempt) {
        ready = connectLoopback(port);
        if (ready < 0) {
            ::usleep(25'000);
        }
    }
    ASSERT_GE(ready, 0) << "nginx did not start: " << readFile(dir / "error.log");
    ::close(ready);

    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/saying/";
    ChildProcess presses(
        {ZORIVEL_PROGRAM, "--print", "--count", std::to_string(kPresses), "--url", url});
    // A few presses in (two lines each: the saying and its author), the
    // first instance is stopped.
    for (int line = 0; line < 10; ++line) {
        ASSERT_TRUE(presses.readLine(kPatience)) << presses.readErrors();
    }
    first.sendSignal(SIGTERM);
    const bool stoppedMidway = !presses.waitForEnd(0ms);
    EXPECT_EQ(first.waitForExit(kPatience), 0);

    EXPECT_EQ(presses.waitForExit(kPatience), 0);
    EXPECT_EQ(presses.readErrors(), "");
    const std::size_t firstServed = lineCount(dir / "first.log");
    const std::size_t secondServed = lineCount(dir / "second.log");
    EXPECT_TRUE(stoppedMidway);
    EXPECT_GE(firstServed, 1u);
    EXPECT_GE(firstServed + secondServed, static_cast<std::size_t>(kPresses));
    EXPECT_GT(secondServed, static_cast<std::size_t>(kPresses) - firstServed - 1);
    RecordProperty("served", std::to_string(firstServed) + " + " + std::to_string(secondServed));

    nginx.sendSignal(SIGQUIT);
    EXPECT_TRUE(nginx.waitForEnd(kPatience));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zorivel::sayings

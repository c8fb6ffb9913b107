// The server's decks as a client meets them: the program's own HTTP client,
// which keeps the session cookie and sends it back as the window does.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "retrieval/http/http_client.h"
#include "retrieval/saying.h"
#include "tests/support/sayings_server_process.h"

namespace zorivel::sayings {
namespace {

using zorivel::testing::SayingsServerProcess;

class DealingTest : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directories(dir_); }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // A collection of `size` sayings "Saying i" by "Author i".
    std::string collection(std::size_t size) {
        const auto file = dir_ / ("sayings-" + std::to_string(size) + ".tsv");
        std::ofstream out(file, std::ios::binary);
        for (std::size_t i = 0; i < size; ++i) {
            out << "Saying " << i << "\tAuthor " << i << "\n";
        }
        return file.string();
    }

    std::string keyFile(const std::string& digits) {
        const auto file = dir_ / ("key-" + digits.substr(0, 4));
        std::ofstream(file, std::ios::binary) << digits << "\n";
        ::chmod(file.c_str(), 0600);
        return file.string();
    }

    std::filesystem::path dir_ =
        std::filesystem::path(::testing::TempDir()) / ("dealing-" + std::to_string(::getpid()));
};

// "Saying i / Author i" as the page carries it, checked to belong together.
std::string sayingOf(const std::string& page) {
    const SayingSpans spans = cutSaying(page);
    const std::string saying(spans.saying);
    const std::string author(spans.author);
    EXPECT_EQ(saying.substr(saying.find(' ')), author.substr(author.find(' '))) << page;
    return saying;
}

// How often each saying came in `presses` presses, spread over the servers
// in turn, from one client.
std::map<std::string, int> press(http::HttpClient& client, const std::vector<std::string>& urls,
                                 std::size_t presses) {
    std::map<std::string, int> seen;
    for (std::size_t i = 0; i < presses; ++i) {
        ++seen[sayingOf(client.get(urls[i % urls.size()]))];
    }
    return seen;
}

void expectEachOnce(const std::map<std::string, int>& seen, std::size_t size, int times = 1) {
    EXPECT_EQ(seen.size(), size);
    for (const auto& [saying, count] : seen) {
        EXPECT_EQ(count, times) << saying;
    }
}

TEST_F(DealingTest, AClientKeepingItsCookieSeesEverySayingOnceBeforeAnyAgain) {
    for (const std::size_t size : {1u, 2u, 13u, 78u}) {
        SayingsServerProcess server(ZORIVEL_SAYINGS_BINARY, collection(size));
        ASSERT_FALSE(server.url().empty()) << server.errors();
        http::HttpClient client;
        SCOPED_TRACE(size);
        expectEachOnce(press(client, {server.url()}, size), size);
        expectEachOnce(press(client, {server.url()}, size), size);
    }
}

TEST_F(DealingTest, ServersSharingAKeyFileContinueEachOthersDecks) {
    const std::string sayings = collection(30);
    const std::string key = keyFile("8f4e2a9c71d35b06e1f0a4c7d29b83e5");
    SayingsServerProcess one(ZORIVEL_SAYINGS_BINARY, sayings, {"--deck-key-file", key});
    SayingsServerProcess other(ZORIVEL_SAYINGS_BINARY, sayings, {"--deck-key-file=" + key});
    ASSERT_FALSE(one.url().empty()) << one.errors();
    ASSERT_FALSE(other.url().empty()) << other.errors();

    // Cookies do not depend on the port, so one client sends its cookie to
    // both servers, as it would to any server behind one address.
    http::HttpClient client;
    expectEachOnce(press(client, {one.url(), other.url()}, 3 * 30), 30, 3);
}

TEST_F(DealingTest, ServersWithDifferentKeysStartNewDecksButServeEveryPress) {
    const std::string sayings = collection(30);
    SayingsServerProcess one(ZORIVEL_SAYINGS_BINARY, sayings,
                             {"--deck-key-file", keyFile("8f4e2a9c71d35b06e1f0a4c7d29b83e5")});
    SayingsServerProcess other(ZORIVEL_SAYINGS_BINARY, sayings);
    ASSERT_FALSE(one.url().empty()) << one.errors();
    ASSERT_FALSE(other.url().empty()) << other.errors();

    http::HttpClient client;
    std::size_t served = 0;
    for (const auto& [saying, count] : press(client, {one.url(), other.url()}, 60)) {
        served += static_cast<std::size_t>(count);
    }
    EXPECT_EQ(served, 60u);
}

// Waits until the server has logged its reload of the collection `times` times.
bool reloaded(const SayingsServerProcess& server, std::size_t times) {
    using namespace std::chrono_literals;
    for (const auto start = std::chrono::steady_clock::now();
         std::chrono::steady_clock::now() - start < 20s; std::this_thread::sleep_for(20ms)) {
        const std::string errors = server.errors();
        std::size_t count = 0;
        for (auto at = errors.find("reloaded"); at != std::string::npos;
             at = errors.find("reloaded", at + 1)) {
            ++count;
        }
        if (count >= times) {
            return true;
        }
    }
    return false;
}

TEST_F(DealingTest, AReloadGoesOnWithTheDecksUnlessTheCollectionChanged) {
    const std::string file = collection(10);
    SayingsServerProcess server(ZORIVEL_SAYINGS_BINARY, file);
    ASSERT_FALSE(server.url().empty()) << server.errors();
    http::HttpClient client;
    std::map<std::string, int> seen = press(client, {server.url()}, 4);

    // The same collection read again: the decks go on.
    server.process().sendSignal(SIGHUP);
    ASSERT_TRUE(reloaded(server, 1)) << server.errors();
    for (const auto& [saying, count] : press(client, {server.url()}, 6)) {
        seen[saying] += count;
    }
    expectEachOnce(seen, 10);

    // One saying changed: every client starts a new deck of the new
    // collection, and still sees each saying once.
    {
        std::ofstream out(file, std::ios::binary);
        for (int i = 0; i < 10; ++i) {
            const std::string mark = i == 3 ? "." : "";
            out << "Saying " << i << mark << "\tAuthor " << i << mark << "\n";
        }
    }
    press(client, {server.url()}, 3);
    server.process().sendSignal(SIGHUP);
    ASSERT_TRUE(reloaded(server, 2)) << server.errors();
    expectEachOnce(press(client, {server.url()}, 10), 10);
}

TEST_F(DealingTest, AClientWithoutCookiesGetsSayingsAtRandom) {
    // A fresh client for every press keeps no cookie, like curl: 300 draws
    // from 6 sayings bring each one, and repeats.
    SayingsServerProcess server(ZORIVEL_SAYINGS_BINARY, collection(6));
    ASSERT_FALSE(server.url().empty()) << server.errors();
    std::map<std::string, int> seen;
    for (int i = 0; i < 300; ++i) {
        http::HttpClient client;
        ++seen[sayingOf(client.get(server.url()))];
    }
    EXPECT_EQ(seen.size(), 6u);
}

}  // namespace
}  // namespace zorivel::sayings

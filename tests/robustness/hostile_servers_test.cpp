// The press through one client against servers that misbehave on purpose.
// Each row must end in a clear failure within the client's limits (or, where
// the answer is sound after all, in the right saying), with memory bounded by
// the client's size limits, and the next press on the same client must show
// the next saying: from a fresh connection, unless the row's answer was sound
// and kept its connection.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>

#include "retrieval/http/client_options.h"
#include "retrieval/http/http_client.h"
#include "retrieval/plain_text_box.h"
#include "retrieval/press.h"
#include "tests/robustness/hostile_rows.h"
#include "tests/robustness/hostile_server.h"
#include "tests/support/saying_page.h"
#include "tests/support/scripted_server.h"

namespace zorivel::testing {
namespace {

using namespace std::chrono_literals;
class HostileServers : public ::testing::TestWithParam<Hostile> {};

TEST_P(HostileServers, ClearFailureWithinTheLimitsMemoryBoundedAndTheNextPressWorks) {
    const Hostile& row = GetParam();
    HostileServer server({row.behaviour, answerWithSecondSaying});
    http::HttpClient client(row.limits);
    PlainTextBox box;
    const std::size_t peakBefore = peakRssBytes();

    const auto start = std::chrono::steady_clock::now();
    const auto error = press(box, [&] { return client.get(server.url()); });
    const auto took = std::chrono::steady_clock::now() - start;
    if (row.error.empty()) {
        EXPECT_EQ(error, std::nullopt) << *error;
        EXPECT_EQ(box.utf8Text(), shownSaying(kFirstSaying, kFirstAuthor));
    } else {
        ASSERT_TRUE(error.has_value());
        EXPECT_NE(error->find(row.error), std::string::npos) << *error;
        if (row.failsInTheClient) {
            EXPECT_NE(error->find("127.0.0.1:"), std::string::npos) << *error;
        }
        EXPECT_EQ(box.utf8Text(), "");
    }
    EXPECT_LT(took, row.limits.requestTimeout + 1s);

    if (!row.markBeforeNextPress.empty()) {
        ASSERT_TRUE(server.waitForMark(row.markBeforeNextPress));
    }
    const auto again = press(box, [&] { return client.get(server.url()); });
    EXPECT_EQ(again, std::nullopt) << *again;
    EXPECT_EQ(box.utf8Text(), shownSaying(kSecondSaying, kSecondAuthor));
    EXPECT_EQ(server.connectionCount(), row.connections);
    EXPECT_LT(peakRssBytes() - peakBefore, row.peakGrowth);
}

INSTANTIATE_TEST_SUITE_P(Servers, HostileServers, ::testing::ValuesIn(hostileRows()),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace zorivel::testing

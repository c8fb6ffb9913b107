#include "server/connection_registry.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace zorivel::sayings {
namespace {

using namespace std::chrono_literals;
using Clock = ConnectionRegistry::Clock;
using Ended = std::vector<std::pair<int, CloseReason>>;

ClientAddress address(std::uint8_t last) {
    ClientAddress a;
    a.bytes[15] = last;
    return a;
}

// A registry whose closer notes what it was told, and which reports each
// ended connection closed as the library would.
class RegistryTest : public ::testing::Test {
protected:
    void start(ConnectionLimits limits) {
        registry_ = std::make_unique<ConnectionRegistry>(
            limits, [this](int fd, CloseReason reason) { ended_.emplace_back(fd, reason); });
    }
    ConnectionRegistry::Connection* open(int fd, std::uint8_t from = 1) {
        auto* c = registry_->opened(fd, address(from), now_);
        connections_.emplace_back(fd, c);
        return c;
    }
    void closeEnded() {
        for (const auto& [fd, reason] : ended_) {
            for (auto it = connections_.begin(); it != connections_.end(); ++it) {
                if (it->first == fd) {
                    registry_->closed(it->second);
                    connections_.erase(it);
                    break;
                }
            }
        }
        ended_.clear();
    }
    void TearDown() override {
        for (auto& [fd, c] : connections_) {
            registry_->closed(c);
        }
        EXPECT_EQ(registry_->busy(), 0u);
    }

    Clock::time_point now_ = Clock::now();
    std::unique_ptr<ConnectionRegistry> registry_;
    std::vector<std::pair<int, ConnectionRegistry::Connection*>> connections_;
    Ended ended_;
};

TEST_F(RegistryTest, FullClosesTheLongestIdleFirstAndNeverOneBusy) {
    start({.total = 3});
    auto* a = open(10);
    auto* b = open(11);
    auto* c = open(12);
    // a is busy with a request; b finished one after c started waiting.
    registry_->requestBegun(a, now_);
    registry_->requestBegun(b, now_);
    registry_->answerQueued(b);
    now_ += 1s;
    registry_->answerDone(b, now_);

    open(13);
    EXPECT_EQ(ended_, (Ended{{12, CloseReason::Evicted}}));
    closeEnded();
    open(14);
    EXPECT_EQ(ended_, (Ended{{11, CloseReason::Evicted}}));
    closeEnded();
    // Still full: the next evicts the longest idle again.
    open(15);
    EXPECT_EQ(ended_, (Ended{{13, CloseReason::Evicted}}));
    closeEnded();
    EXPECT_EQ(registry_->busy(), 1u);
    (void)c;
}

TEST_F(RegistryTest, FullOfBusyConnectionsRefusesTheNewOne) {
    start({.total = 2});
    registry_->requestBegun(open(10), now_);
    registry_->requestBegun(open(11), now_);

    open(12);
    EXPECT_EQ(ended_, (Ended{{12, CloseReason::Refused}}));
    // The refused one took no place: once a busy one goes, the next is let in.
    closeEnded();
    registry_->closed(connections_.front().second);
    connections_.erase(connections_.begin());
    open(13);
    EXPECT_TRUE(ended_.empty());
}

TEST_F(RegistryTest, PerAddressCapMakesRoomAmongThatAddressOnly) {
    start({.total = 10, .perAddress = 2});
    open(10, 1);
    open(11, 2);
    open(12, 2);
    open(13, 2);
    EXPECT_EQ(ended_, (Ended{{11, CloseReason::Evicted}}));
    closeEnded();
    open(14, 1);
    EXPECT_TRUE(ended_.empty());
}

TEST_F(RegistryTest, DeadlinesForIdlenessAndForTheHead) {
    start({.total = 10, .perAddress = 10, .head = 2s, .idle = 5s});
    auto* idle = open(10);
    auto* slow = open(11);
    auto* answered = open(12);
    now_ += 1s;
    registry_->requestBegun(slow, now_);
    registry_->requestBegun(answered, now_);
    registry_->answerQueued(answered);

    registry_->expire(now_ + 1900ms);
    EXPECT_TRUE(ended_.empty());
    registry_->expire(now_ + 2s);
    EXPECT_EQ(ended_, (Ended{{11, CloseReason::HeadTimeout}}));
    closeEnded();
    // Counted from the connection's start: a client trickling its request
    // line never gets past it.
    registry_->expire(now_ + 4s);
    EXPECT_EQ(ended_, (Ended{{10, CloseReason::IdleTimeout}}));
    closeEnded();
    // An answer under way has no deadline here; idleness starts after it.
    registry_->expire(now_ + 60s);
    EXPECT_TRUE(ended_.empty());
    registry_->answerDone(answered, now_ + 60s);
    registry_->expire(now_ + 65s);
    EXPECT_EQ(ended_, (Ended{{12, CloseReason::IdleTimeout}}));
    closeEnded();
    (void)idle;
}

TEST_F(RegistryTest, AConnectionClosedByTheClientLeavesNoTrace) {
    start({.total = 1});
    auto* a = open(10);
    registry_->requestBegun(a, now_);
    registry_->closed(a);
    connections_.clear();
    EXPECT_EQ(registry_->busy(), 0u);
    open(11);
    registry_->expire(now_ + 1h);
    EXPECT_EQ(ended_, (Ended{{11, CloseReason::IdleTimeout}}));
    closeEnded();
}

}  // namespace
}  // namespace zorivel::sayings

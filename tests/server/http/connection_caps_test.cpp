// Who gives way when the caps are reached.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <set>
#include <vector>

#include "server/http/connection_caps.h"

namespace zorivel::sayings::http {
namespace {

// The ids told to give way.
struct Shed final : ConnectionCaps::Shedder {
    std::set<std::uint64_t> ids;
    void shed(std::uint64_t id) override { ids.insert(id); }
};

// A socket pair of its own stands for the connection's socket: what the
// "client" end sends waits unread in the member's end.
struct SocketPair {
    SocketPair() { ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds.data()); }
    ~SocketPair() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    std::array<int, 2> fds{-1, -1};
};

class Counted : private SocketPair, public ConnectionCaps::Member {
public:
    Counted(Shed& shed, std::uint64_t id) : Member(shed, id, fds[0]), shed_(shed) {}
    bool gaveWay() const { return shed_.ids.count(id()) != 0; }
    // A client's next request, arrived and not yet read.
    void requestWaits() { ASSERT_EQ(::send(fds[1], "G", 1, 0), 1); }

private:
    Shed& shed_;
};

ClientAddress address(std::uint8_t last) {
    ClientAddress a;
    a.bytes[10] = a.bytes[11] = 0xFF;
    a.bytes[12] = 127;
    a.bytes[15] = last;
    return a;
}

struct CapsFixture : ::testing::Test {
    Shed shed;
    std::vector<std::unique_ptr<Counted>> members;
    std::int64_t clock = 100;

    Counted& open(ConnectionCaps& caps, std::uint8_t from, bool idle, bool admitted = true) {
        members.push_back(std::make_unique<Counted>(shed, members.size() + 1));
        Counted& member = *members.back();
        member.setIdle(idle, ++clock);
        EXPECT_EQ(caps.admit(member, address(from)), admitted);
        return member;
    }
};

TEST_F(CapsFixture, TheAddressHoldingTheMostGivesWayEvenWhenBusy) {
    ConnectionCaps caps({.total = 4, .perAddress = 10});
    Counted& a1 = open(caps, 1, false);
    Counted& a2 = open(caps, 1, false);
    Counted& a3 = open(caps, 1, false);
    Counted& b1 = open(caps, 2, false);
    open(caps, 3, false);  // full: address 1 holds the most
    EXPECT_TRUE(a1.gaveWay());
    EXPECT_FALSE(a2.gaveWay() || a3.gaveWay() || b1.gaveWay());
    EXPECT_EQ(caps.total(), 4u);
}

TEST_F(CapsFixture, TheTopAddressFollowsConnectionsLeaving) {
    ConnectionCaps caps({.total = 6, .perAddress = 10});
    Counted& a1 = open(caps, 1, false);
    Counted& a2 = open(caps, 1, false);
    Counted& a3 = open(caps, 1, false);
    Counted& b1 = open(caps, 2, false);
    Counted& b2 = open(caps, 2, false);
    open(caps, 3, false);
    // Address 1 falls to one connection: address 2 holds the most now.
    caps.leave(a1);
    caps.leave(a2);
    open(caps, 4, false);
    open(caps, 5, false);
    open(caps, 6, false);  // full: address 2 gives way
    EXPECT_TRUE(b1.gaveWay());
    EXPECT_FALSE(a3.gaveWay() || b2.gaveWay());
    EXPECT_EQ(caps.total(), 6u);
}

TEST_F(CapsFixture, AnIdleConnectionOfTheTopAddressGoesBeforeABusyOne) {
    ConnectionCaps caps({.total = 3, .perAddress = 10});
    Counted& busy = open(caps, 1, false);
    Counted& idle = open(caps, 1, true);
    open(caps, 2, false);
    open(caps, 3, false);
    EXPECT_TRUE(idle.gaveWay());
    EXPECT_FALSE(busy.gaveWay());
}

TEST_F(CapsFixture, WhenTheNewcomersAddressHoldsTheMostOnlyItsOwnIdleMakeRoom) {
    ConnectionCaps caps({.total = 3, .perAddress = 10});
    Counted& first = open(caps, 1, false);
    Counted& second = open(caps, 1, false);
    Counted& other = open(caps, 2, false);
    // Address 1 holds the most already: with all of its busy, it is refused.
    open(caps, 1, false, false);
    EXPECT_FALSE(first.gaveWay() || second.gaveWay() || other.gaveWay());
    second.setIdle(true, ++clock);
    first.setIdle(true, ++clock);
    // The one idle longest goes, not the one opened first.
    open(caps, 1, false);
    EXPECT_TRUE(second.gaveWay());
    EXPECT_FALSE(first.gaveWay() || other.gaveWay());
}

TEST_F(CapsFixture, ThePerAddressCapTakesOnlyThatAddresssIdle) {
    ConnectionCaps caps({.total = 100, .perAddress = 2});
    Counted& other = open(caps, 2, true);
    Counted& idle = open(caps, 1, true);
    Counted& busy = open(caps, 1, false);
    open(caps, 1, false);
    EXPECT_TRUE(idle.gaveWay());
    EXPECT_FALSE(busy.gaveWay() || other.gaveWay());
    open(caps, 1, false, false);  // both busy now: refused
}

TEST_F(CapsFixture, AnIdleConnectionWithARequestWaitingInItsSocketIsNotTaken) {
    // The parser has nothing, but the next request has come: taking this
    // connection would drop that request unanswered.
    ConnectionCaps caps({.total = 100, .perAddress = 2});
    Counted& waiting = open(caps, 1, true);
    Counted& empty = open(caps, 1, true);
    waiting.requestWaits();
    open(caps, 1, false);
    EXPECT_TRUE(empty.gaveWay());
    EXPECT_FALSE(waiting.gaveWay());
    // Only connections with requests left: the newcomer is refused.
    open(caps, 1, false, false);
    EXPECT_FALSE(waiting.gaveWay());

    ConnectionCaps full({.total = 2, .perAddress = 10});
    Counted& hog = open(full, 2, true);
    Counted& hogWaiting = open(full, 2, true);
    hogWaiting.requestWaits();
    hog.requestWaits();
    // Neither is idle and empty: the top address's oldest goes, with a 503.
    open(full, 3, false);
    EXPECT_TRUE(hog.gaveWay());
    EXPECT_FALSE(hogWaiting.gaveWay());
}

TEST_F(CapsFixture, LeavingMakesRoomAndAGivenWayMemberIsNotCountedTwice) {
    ConnectionCaps caps({.total = 2, .perAddress = 10});
    Counted& a = open(caps, 1, true);
    Counted& b = open(caps, 2, true);
    open(caps, 3, false);  // a or b gave way
    EXPECT_TRUE(a.gaveWay() != b.gaveWay());
    caps.leave(a);
    caps.leave(b);
    EXPECT_EQ(caps.total(), 1u);
    caps.leave(*members.back());
    EXPECT_EQ(caps.total(), 0u);
    open(caps, 4, false);
    open(caps, 5, false);
    EXPECT_EQ(caps.total(), 2u);
}

}  // namespace
}  // namespace zorivel::sayings::http

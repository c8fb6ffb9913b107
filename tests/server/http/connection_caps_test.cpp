// Who gives way when the caps are reached.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "server/http/connection_caps.h"

namespace zorivel::sayings::http {
namespace {

class Counted : public ConnectionCaps::Member {
public:
    bool gaveWay = false;

protected:
    void giveWay() override { gaveWay = true; }
};

ClientAddress address(std::uint8_t last) {
    ClientAddress a;
    a.bytes[10] = a.bytes[11] = 0xFF;
    a.bytes[12] = 127;
    a.bytes[15] = last;
    return a;
}

struct CapsFixture : ::testing::Test {
    std::vector<std::unique_ptr<Counted>> members;
    std::int64_t clock = 100;

    Counted& open(ConnectionCaps& caps, std::uint8_t from, bool idle, bool admitted = true) {
        members.push_back(std::make_unique<Counted>());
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
    EXPECT_TRUE(a1.gaveWay);
    EXPECT_FALSE(a2.gaveWay || a3.gaveWay || b1.gaveWay);
    EXPECT_EQ(caps.total(), 4u);
}

TEST_F(CapsFixture, AnIdleConnectionOfTheTopAddressGoesBeforeABusyOne) {
    ConnectionCaps caps({.total = 3, .perAddress = 10});
    Counted& busy = open(caps, 1, false);
    Counted& idle = open(caps, 1, true);
    open(caps, 2, false);
    open(caps, 3, false);
    EXPECT_TRUE(idle.gaveWay);
    EXPECT_FALSE(busy.gaveWay);
}

TEST_F(CapsFixture, WhenTheNewcomersAddressHoldsTheMostOnlyItsOwnIdleMakeRoom) {
    ConnectionCaps caps({.total = 3, .perAddress = 10});
    Counted& first = open(caps, 1, false);
    Counted& second = open(caps, 1, false);
    Counted& other = open(caps, 2, false);
    // Address 1 holds the most already: with all of its busy, it is refused.
    open(caps, 1, false, false);
    EXPECT_FALSE(first.gaveWay || second.gaveWay || other.gaveWay);
    second.setIdle(true, ++clock);
    first.setIdle(true, ++clock);
    // The one idle longest goes, not the one opened first.
    open(caps, 1, false);
    EXPECT_TRUE(second.gaveWay);
    EXPECT_FALSE(first.gaveWay || other.gaveWay);
}

TEST_F(CapsFixture, ThePerAddressCapTakesOnlyThatAddresssIdle) {
    ConnectionCaps caps({.total = 100, .perAddress = 2});
    Counted& other = open(caps, 2, true);
    Counted& idle = open(caps, 1, true);
    Counted& busy = open(caps, 1, false);
    open(caps, 1, false);
    EXPECT_TRUE(idle.gaveWay);
    EXPECT_FALSE(busy.gaveWay || other.gaveWay);
    open(caps, 1, false, false);  // both busy now: refused
}

TEST_F(CapsFixture, LeavingMakesRoomAndAGivenWayMemberIsNotCountedTwice) {
    ConnectionCaps caps({.total = 2, .perAddress = 10});
    Counted& a = open(caps, 1, true);
    Counted& b = open(caps, 2, true);
    open(caps, 3, false);  // a or b gave way
    EXPECT_TRUE(a.gaveWay != b.gaveWay);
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

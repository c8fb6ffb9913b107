/*
 * Checks a growable text buffer through append, reserve, in-place writing, clearing, shrinking and
 * moving. Each test compares the text read back with what was put in, and uses the capacity to
 * tell whether room was kept or given back.
 */
#include "server/collections/mapped_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace zorivel::sayings::collections {
namespace {

// Text that outgrows its room many times over, moving its pages each time,
// reads back whole; shrinking keeps it and gives back the rest.
TEST(MappedText, GrowsPastItsRoomAndShrinksWithoutLosingText) {
    MappedText text;
    EXPECT_EQ(text.view(), "");
    text.reserve(10);
    const std::size_t firstRoom = text.capacity();
    EXPECT_GE(firstRoom, 10u);

    std::string expected;
    // The pieces run from "0," to "99999,", 588,890 bytes in all, against a first request for 10.
    for (int i = 0; i < 100'000; ++i) {
        const std::string piece = std::to_string(i) + ",";
        text.append(piece);
        expected += piece;
    }
    EXPECT_EQ(text.view(), expected);
    EXPECT_GT(text.capacity(), firstRoom);

    text.reserve(text.capacity() * 4);
    text.shrinkToFit();
    EXPECT_EQ(text.view(), expected);
    EXPECT_LT(text.capacity() - text.size(), 64u * 1024);
}

TEST(MappedText, RoomWrittenInPlaceCountsOnceGrown) {
    MappedText text;
    text.append("head ");
    // Bytes written through this pointer are not part of the text until grow(4) counts them.
    char* room = text.roomFor(4);
    room[0] = 't';
    room[1] = 'a';
    room[2] = 'i';
    room[3] = 'l';
    text.grow(4);
    EXPECT_EQ(text.view(), "head tail");
    text.clear();
    EXPECT_EQ(text.view(), "");
    EXPECT_GT(text.capacity(), 0u);
}

TEST(MappedText, MovesItsMappingAndEmptiesWhenShrunkToNothing) {
    MappedText text;
    text.append("kept");
    MappedText moved(std::move(text));
    EXPECT_EQ(moved.view(), "kept");
    EXPECT_EQ(text.capacity(), 0u);  // what is moved from holds nothing

    MappedText other;
    other.append("replaced");
    // The target already holds "replaced", so assignment must drop its old text as well as take
    // over the new.
    other = std::move(moved);
    EXPECT_EQ(other.view(), "kept");

    other.clear();
    other.shrinkToFit();
    EXPECT_EQ(other.capacity(), 0u);
    other.append("again");
    EXPECT_EQ(other.view(), "again");
}

}  // namespace
}  // namespace zorivel::sayings::collections

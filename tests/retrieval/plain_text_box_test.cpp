/*
 * Exercises PlainTextBox as a list of lines, each keeping the size and colour in force when it was
 * appended. The tests read it back two ways: lines() for text, format and whether the line was
 * ended, and utf8Text() for the joined UTF-8.
 */
#include "retrieval/plain_text_box.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace zorivel {
namespace {

using namespace std::string_literals;
using Line = PlainTextBox::Line;

TEST(PlainTextBox, EachLineFollowsTheLastWithItsFormat) {
    PlainTextBox box;
    box.appendLine(u"first");
    box.setSize(12);
    box.setColor(kBlue);
    box.appendLine(u"");
    box.appendLine(u"third");

    // The setters leave "first" as it was and hold for both later lines, the empty one included.
    EXPECT_EQ(box.lines(), (std::vector<Line>{{u"first", PlainTextBox::kDefaultPoints, {}, true},
                                              {u"", 12, kBlue, true},
                                              {u"third", 12, kBlue, true}}));
    EXPECT_EQ(box.utf8Text(), "first\n\nthird\n");
}

TEST(PlainTextBox, TakesALineUpToItsZeroUnitAndFails) {
    PlainTextBox box;
    box.appendLine(u"S");

    // The part before the zero is stored although the call throws; its false flag means no line
    // break follows "ab".
    EXPECT_THROW(box.appendLine(u"ab\0cd"s), std::runtime_error);
    EXPECT_EQ(box.lines().back(), (Line{u"ab", PlainTextBox::kDefaultPoints, {}, false}));
    EXPECT_EQ(box.utf8Text(), "S\nab");
}

TEST(PlainTextBox, ClearEmptiesTextAndFormats) {
    PlainTextBox box;
    box.setSize(12);
    box.setColor(kBlue);
    box.appendLine(u"x");

    // Clearing also resets the format, so "y" does not inherit size 12 or blue.
    box.clear();
    box.appendLine(u"y");

    EXPECT_EQ(box.lines(), (std::vector<Line>{{u"y", PlainTextBox::kDefaultPoints, {}, true}}));
}

TEST(PlainTextBox, Utf8TextKeepsCharactersOutsideOnePlane) {
    PlainTextBox box;
    box.appendLine(u"Ёж \U0001F994");

    EXPECT_EQ(box.utf8Text(), "Ёж \xF0\x9F\xA6\x94\n");
}

}  // namespace
}  // namespace zorivel

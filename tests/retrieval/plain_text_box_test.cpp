#include "retrieval/plain_text_box.h"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>

namespace zorivel {
namespace {

using namespace std::string_literals;

TEST(PlainTextBox, AppendsLinesEachEndingWithALineBreak) {
    PlainTextBox box;
    box.appendLine(u"first");
    box.appendLine(u"");
    box.appendLine(u"third");

    EXPECT_EQ(box.text(), u"first\r\n\r\nthird\r\n");
    EXPECT_EQ(box.caret(), box.text().size());
    EXPECT_EQ(box.utf8Text(), "first\n\nthird\n");
}

struct TypedCase {
    const char* name;
    std::u16string typed;
    std::u16string expected;  // after appending "S" and then "A"
    friend void PrintTo(const TypedCase& c, std::ostream* os) { *os << c.name; }
};

class TypedTextTest : public ::testing::TestWithParam<TypedCase> {};

TEST_P(TypedTextTest, AppendsAfterWhatTheUserTyped) {
    const TypedCase& c = GetParam();
    PlainTextBox box;
    box.setText(c.typed);

    box.appendLine(u"S");
    box.appendLine(u"A");

    EXPECT_EQ(box.text(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, TypedTextTest,
    ::testing::Values(
        // The last line not empty: a line break and then the text, at its end.
        TypedCase{"LastLineNotEmpty", u"typed", u"typed\r\nS\r\nA"},
        TypedCase{"SecondLineNotEmpty", u"one\r\ntwo", u"one\r\ntwo\r\nS\r\nA"},
        // An empty last line is not counted: the text goes at its start.
        TypedCase{"EndsWithLineBreak", u"typed\r\n", u"typed\r\nS\r\nA\r\n"},
        TypedCase{"EndsWithEmptyLines", u"typed\r\n\r\n", u"typed\r\n\r\nS\r\nA\r\n"},
        // A lone CR or LF does not end a line here.
        TypedCase{"LoneLineFeed", u"a\nb", u"a\nb\r\nS\r\nA"}),
    [](const auto& row) { return row.param.name; });

struct ZeroCase {
    const char* name;
    std::u16string typed;
    std::u16string expected;
    friend void PrintTo(const ZeroCase& c, std::ostream* os) { *os << c.name; }
};

class ZeroUnitTest : public ::testing::TestWithParam<ZeroCase> {};

TEST_P(ZeroUnitTest, InsertsTextBeforeTheZeroAndFails) {
    const ZeroCase& c = GetParam();
    PlainTextBox box;
    box.setText(c.typed);

    EXPECT_THROW(box.appendLine(u"ab\0cd"s), std::runtime_error);
    EXPECT_EQ(box.text(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Lines, ZeroUnitTest,
                         ::testing::Values(ZeroCase{"EmptyBox", u"", u"ab"},
                                           ZeroCase{"AfterTypedLine", u"x", u"x\r\nab"}),
                         [](const auto& row) { return row.param.name; });

TEST(PlainTextBox, ClearEmptiesTextAndFormats) {
    PlainTextBox box;
    box.setSize(12);
    box.setColor(kBlue);
    box.appendLine(u"x");

    box.clear();
    box.appendLine(u"y");

    EXPECT_EQ(box.text(), u"y\r\n");
    EXPECT_EQ(box.runs(),
              (std::vector<PlainTextBox::Run>{{0, 3, PlainTextBox::kDefaultPoints, {}}}));
}

TEST(PlainTextBox, Utf8TextKeepsCharactersOutsideOnePlane) {
    PlainTextBox box;
    box.appendLine(u"Ёж \U0001F994");

    EXPECT_EQ(box.utf8Text(), "Ёж \xF0\x9F\xA6\x94\n");
}

}  // namespace
}  // namespace zorivel

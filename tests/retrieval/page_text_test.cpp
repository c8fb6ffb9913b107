/*
 * Pins down the position rules that search, substring and addPositions share: positions count
 * bytes from 1, and 0 from search means not found. Two tables of rows drive the first two
 * functions, and a single test covers the wrapping addition. Position is signed, so the rows also
 * reach zero, negative values and both limits.
 */
#include "retrieval/page_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>

namespace zorivel {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

struct SearchCase {
    const char* name;
    std::string page;
    std::string needle;
    Position expected;
    friend void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }
};

class SearchTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(SearchTest, FindsTheLeftmostExactOccurrence) {
    const SearchCase& c = GetParam();
    EXPECT_EQ(search(c.page, c.needle), c.expected);
}

// Counting from 1, "ab<td>cd<td>" gives 3 and not 9, since the leftmost match wins. A zero byte
// counts like other bytes: the needle that begins with one is found at 4, after "a", zero and "b".
// The s suffix matters there, as a plain literal would end at its first zero.
INSTANTIATE_TEST_SUITE_P(
    Rules, SearchTest,
    ::testing::Values(SearchCase{"AtStart", "<td>x", "<td>", 1},
                      SearchCase{"Leftmost", "ab<td>cd<td>", "<td>", 3},
                      SearchCase{"AtEnd", "abc<td>", "<td>", 4},
                      SearchCase{"Absent", "abcdef", "<td>", 0},
                      SearchCase{"EmptyPage", "", "<td>", 0},
                      SearchCase{"NeedleLongerThanPage", "<td", "<td>", 0},
                      SearchCase{"CaseCounts", "<TD>", "<td>", 0},
                      SearchCase{"ZeroBytesAreOrdinary", "a\0b\0<td>"s, "\0<td>"s, 4},
                      SearchCase{"PartialMatchThenMatch", "<t<td>", "<td>", 3}),
    [](const auto& row) { return row.param.name; });

struct SubstringCase {
    const char* name;
    std::string page;
    Position start;
    Position count;
    std::string expected;
    friend void PrintTo(const SubstringCase& c, std::ostream* os) { *os << c.name; }
};

class SubstringTest : public ::testing::TestWithParam<SubstringCase> {};

TEST_P(SubstringTest, CutsByTheRules) {
    const SubstringCase& c = GetParam();
    EXPECT_EQ(substring(c.page, c.start, c.count), c.expected);
}

// The limits sit where computing start plus count, or start minus one, directly in Position would
// overflow.
constexpr Position kMax = std::numeric_limits<Position>::max();
constexpr Position kMin = std::numeric_limits<Position>::min();

// A start below 1 is moved to 1 without shortening the count: -5 with count 3 gives "abc", not an
// empty string. The end is cut to the page instead, so start 4 with count 100 gives "def". A count
// of zero or less gives nothing.
INSTANTIATE_TEST_SUITE_P(
    Rules, SubstringTest,
    ::testing::Values(SubstringCase{"Middle", "abcdef", 2, 3, "bcd"},
                      SubstringCase{"EmptyPage", "", 1, 3, ""},
                      SubstringCase{"StartPastEnd", "abcdef", 7, 3, ""},
                      SubstringCase{"StartAtLastByte", "abcdef", 6, 3, "f"},
                      SubstringCase{"CountZero", "abcdef", 1, 0, ""},
                      SubstringCase{"CountNegative", "abcdef", 1, -1, ""},
                      SubstringCase{"StartBelowOneKeepsCount", "abcdef", -5, 3, "abc"},
                      SubstringCase{"StartZero", "abcdef", 0, 2, "ab"},
                      SubstringCase{"CountPastEndIsCut", "abcdef", 4, 100, "def"},
                      SubstringCase{"HugeCount", "abcdef", 1, kMax, "abcdef"},
                      SubstringCase{"LowestStart", "abcdef", kMin, 2, "ab"},
                      SubstringCase{"KeepsZeroBytes", "a\0b"s, 1, 3, "a\0b"s}),
    [](const auto& row) { return row.param.name; });

// Signed overflow is undefined in plain C++ addition, so the wrap from the highest value to the
// lowest has to come from addPositions itself.
TEST(PositionArithmetic, WrapsAt32Bits) {
    EXPECT_EQ(addPositions(kMax, 1), kMin);
    EXPECT_EQ(addPositions(0, -65), -65);
}

}  // namespace
}  // namespace zorivel

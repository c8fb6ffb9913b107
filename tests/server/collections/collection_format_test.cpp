/*
 * Checks that the format of a collection is chosen from its text alone, one table row for each
 * text.
 */
#include "server/collections/collection_format.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace zorivel::sayings::collections {
namespace {

struct FormatCase {
    const char* name;
    std::string text;
    CollectionFormat format;
    // GoogleTest finds this by argument lookup and prints the name in place of the raw bytes of
    // the row.
    friend void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }
};

class FormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatTest, IsToldByContent) {
    EXPECT_EQ(detectCollectionFormat(GetParam().text), GetParam().format);
}

using enum CollectionFormat;

// A line with only "%" outweighs a tab elsewhere, and a tab that merely indents does not make a
// text tab-separated. One line of saying, tab and author is enough, even after a broken one.
INSTANTIATE_TEST_SUITE_P(
    Texts, FormatTest,
    ::testing::Values(
        FormatCase{"TabSeparated", "# comment\nsaying\tauthor\n", TabSeparated},
        FormatCase{"TabSeparatedWithABrokenLine", "no tab here\nsaying\tauthor\n", TabSeparated},
        FormatCase{"SeparatorLine", "saying\tauthor\n%\nmore\n", Fortune},
        FormatCase{"SeparatorLineWithCrLf", "one\r\n%\r\ntwo\r\n", Fortune},
        FormatCase{"OneSayingWithTabIndentedAuthor", "Just text.\n\t\t-- Author\n", Fortune},
        FormatCase{"NothingButComments", "# only\n\n", TabSeparated},
        FormatCase{"Empty", "", TabSeparated}),
    [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace zorivel::sayings::collections

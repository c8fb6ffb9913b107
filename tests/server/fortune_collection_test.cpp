/*
 * Feeds parseFortune texts in the fortune file format and compares what comes back. One table
 * lists texts with the exact sayings and authors they must give; the other lists faulty texts with
 * the line, entry and message the thrown CollectionError must carry. Each table has its own row
 * type and fixture, and a row's name serves both as the test's name and as its printed form.
 */
#include "server/fortune_collection.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace zorivel::sayings {
namespace {

// An empty author in entries stands for a saying without an attribution. GoogleTest finds PrintTo
// through the argument's type and so prints the name of a failing row instead of its members.
struct FortuneCase {
    const char* name;
    std::string text;
    std::vector<SayingEntry> entries;
    friend void PrintTo(const FortuneCase& c, std::ostream* os) { *os << c.name; }
};

class FortuneReadTest : public ::testing::TestWithParam<FortuneCase> {};

TEST_P(FortuneReadTest, GivesTheSayingsAndAuthors) {
    EXPECT_EQ(parseFortune(GetParam().text), GetParam().entries);
}

// A separator is a line holding just %, so "100 %", " %" and "%%" stay text and join into "100 % %
// %%". An attribution needs a name after its dashes, text before it and no text after it in the
// entry; otherwise it is part of the saying. Runs of spaces, tabs and line ends shrink to one
// space.
INSTANTIATE_TEST_SUITE_P(
    Forms, FortuneReadTest,
    ::testing::Values(
        FortuneCase{"WithAndWithoutAuthor",
                    "Тише едешь — дальше будешь.\n-- Пословица\n%\nБез автора.\n",
                    {{"Тише едешь — дальше будешь.", "Пословица"}, {"Без автора.", ""}}},
        FortuneCase{"EmDashIndentedByTabs",
                    "Краткость — сестра таланта.\n\t\t— Антон Чехов\n",
                    {{"Краткость — сестра таланта.", "Антон Чехов"}}},
        FortuneCase{"HyphensIndentedBySpaces",
                    "Saying.\n    --   Mark Twain, \"Notebook\"  \n",
                    {{"Saying.", "Mark Twain, \"Notebook\""}}},
        FortuneCase{"HyphensNotIndented", "Saying.\n--Anon\n", {{"Saying.", "Anon"}}},
        FortuneCase{"LinesJoinedByOneSpace",
                    "  First line\twith a tab  \n\n\tsecond    line\n-- A. Author\n",
                    {{"First line with a tab second line", "A. Author"}}},
        FortuneCase{
            "EmptyEntriesSkipped", "%\n\n%\n  \t\n%\nOnly this.\n%\n%\n", {{"Only this.", ""}}},
        FortuneCase{"OneEntryWithoutSeparator", "Одна строка.\n", {{"Одна строка.", ""}}},
        FortuneCase{"NoFinalLineEnd", "a\n%\nb", {{"a", ""}, {"b", ""}}},
        FortuneCase{"CrLfLineEnds",
                    "A saying\r\n-- Someone\r\n%\r\nNext\r\n%\r\n",
                    {{"A saying", "Someone"}, {"Next", ""}}},
        FortuneCase{
            "LoneAttributionIsTheSaying", "  -- not an author\n", {{"-- not an author", ""}}},
        FortuneCase{"DashWithoutNameIsText", "Saying\n--  \n", {{"Saying --", ""}}},
        FortuneCase{
            "AttributionOnlyWhenLast", "-- early\nthen text\n", {{"-- early then text", ""}}},
        FortuneCase{"SeparatorOnlyAlone", "100 %\n %\n%%\n", {{"100 % % %%", ""}}},
        FortuneCase{"HashIsNoComment", "# not a comment\n", {{"# not a comment", ""}}}),
    [](const auto& row) { return row.param.name; });

struct FortuneErrorCase {
    const char* name;
    std::string text;
    std::size_t line;
    std::size_t entry;
    std::string message;
    friend void PrintTo(const FortuneErrorCase& c, std::ostream* os) { *os << c.name; }
};

class FortuneErrorTest : public ::testing::TestWithParam<FortuneErrorCase> {};

TEST_P(FortuneErrorTest, NamesTheLineAndTheEntry) {
    const FortuneErrorCase& c = GetParam();
    try {
        parseFortune(c.text);
        // Reached only when parseFortune returns without throwing; FAIL then records the failure
        // and leaves the test.
        FAIL() << "accepted";
    } catch (const CollectionError& error) {
        EXPECT_EQ(error.line(), c.line);
        EXPECT_EQ(error.entry(), c.entry);
        EXPECT_EQ(error.what(), c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FortuneErrorTest,
    ::testing::Values(
        // The empty entry between the two separators is no saying, so it
        // does not count.
        FortuneErrorCase{"InvalidUtf8InSaying", "ok\n%\n%\nfine line\nbad \xD0\n-- A\n", 5, 2,
                         "saying: invalid UTF-8"},
        FortuneErrorCase{"InvalidUtf8InAuthor", "s\n  -- Ав\xFFтор\n", 2, 1,
                         "author: invalid UTF-8"},
        FortuneErrorCase{"InvalidUtf8BeforeCrLf", "a\r\n%\r\n\xC3\r\n", 3, 2,
                         "saying: invalid UTF-8"},
        FortuneErrorCase{"LongerThanTheProgramShows", "ok\n%\n" + std::string(4097, 'x') + "\n", 3,
                         2,
                         "saying: longer than the program shows (4097 characters, at most 4096)"},
        FortuneErrorCase{"ControlCharacter", "one\n%\nring\x07 the bell\n", 3, 2,
                         "saying: control character"}),
    [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace zorivel::sayings

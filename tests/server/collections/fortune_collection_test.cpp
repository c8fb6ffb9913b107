/*
 * Checks how a fortune file is split into sayings and authors, which entries are left out, and the
 * character check that decides on them. Two tables drive parseFortune(): one of texts that must be
 * read without a skipped entry, one of bad entries placed between two good ones, where the
 * neighbours must survive and the reported line must be right. The last test runs textProblem()
 * and the plainer textProblemByCharacter() over the same generated texts and demands the same
 * answer, so a change to either has to keep them in step.
 */
#include "server/collections/fortune_collection.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "retrieval/page_layout.h"
#include "server/collections/saying_text.h"

namespace zorivel::sayings::collections {
namespace {

using namespace std::string_literals;

struct FortuneCase {
    const char* name;
    std::string text;
    std::vector<SayingEntry> entries;
    // Rows that leave this out are read with the default layout. Those that set it give the
    // delimiter first and then whether the letters are rotated.
    FortuneLayout layout = {};
    friend void PrintTo(const FortuneCase& c, std::ostream* os) { *os << c.name; }
};

class FortuneReadTest : public ::testing::TestWithParam<FortuneCase> {};

TEST_P(FortuneReadTest, GivesTheSayingsAndAuthors) {
    const CollectionReading reading = parseFortune(GetParam().text, GetParam().layout);
    EXPECT_EQ(reading.sayings, GetParam().entries);
    // An entry left out would also shorten the sayings, but this shows the reason and the line
    // when a row fails.
    EXPECT_EQ(reading.skipped, std::vector<SkippedEntry>{});
}

// Each run of blanks, line ends and empty lines included, becomes one space, and the ends are
// trimmed: "  First line\twith a tab  \n\n\tsecond    line" gives "First line with a tab second
// line". A dash line is the author only if text comes before it, a name follows the dash and
// nothing but indented lines come after it; otherwise it stays in the saying, as "-- early\nthen
// text" does. In a rotated file only letters change, so "MJ 42%" reads "ZW 42%" and its percent
// sign separates nothing.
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
        FortuneCase{"ThreeHyphens",
                    "podejrzany. :P\n\t\t\t--- Paweł Gołaszewski\n",
                    {{"podejrzany. :P", "Paweł Gołaszewski"}}},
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
        FortuneCase{"HashIsNoComment", "# not a comment\n", {{"# not a comment", ""}}},
        // The page writes it as a reference, which the program decodes.
        FortuneCase{"CharacterPastTheBasicPlane",
                    "smile \xF0\x9F\x98\x80\n",
                    {{"smile \xF0\x9F\x98\x80", ""}}},
        // An attribution goes on over the indented lines after it.
        FortuneCase{"AttributionOverTwoLines",
                    "It is better to keep your mouth closed.\n"
                    "\t\t-- Mark Twain,\n"
                    "\t\t   \"Pudd'nhead Wilson's Calendar\"\n",
                    {{"It is better to keep your mouth closed.",
                      "Mark Twain, \"Pudd'nhead Wilson's Calendar\""}}},
        FortuneCase{"ContinuationAsDeepAsTheDash",
                    "El ruido de las carcajadas pasa.\n"
                    "\t\t-- Concepción Arenal. (1820-1893) Escritora y socióloga\n"
                    "\t\tespañola. \n",
                    {{"El ruido de las carcajadas pasa.",
                      "Concepción Arenal. (1820-1893) Escritora y socióloga española."}}},
        FortuneCase{"AttributionOverManyLines",
                    "podejrzany.\n\t\t\t--- Michał,\n\t\t\t    Adam i\n\t\t\t    Marek\n",
                    {{"podejrzany.", "Michał, Adam i Marek"}}},
        FortuneCase{"UnindentedLineAfterTheDashEndsNoAttribution",
                    "Order is the first step\n-- the enemy is the unknown.\nSo I hit him.\n",
                    {{"Order is the first step -- the enemy is the unknown. So I hit him.", ""}}},
        FortuneCase{"LastOfSeveralDashesIsTheAttribution",
                    "Order is the first step\n-- the enemy is the unknown.\n\t\t-- Thomas Mann\n",
                    {{"Order is the first step -- the enemy is the unknown.", "Thomas Mann"}}},
        // Lines drawn with dashes name nobody.
        FortuneCase{"DashesDrawingALine",
                    "< Zarbon! >\n --------\n        \\   ^__^\n",
                    {{"< Zarbon! > -------- \\ ^__^", ""}}},
        FortuneCase{"DashesAmongOtherMarks",
                    "   ~~~\n--=~_= = - = ~  .'--''\n",
                    {{"~~~ --=~_= = - = ~ .'--''", ""}}},
        // What a terminal shows, as fortune writes it to one.
        FortuneCase{"BackspaceOverstrikes",
                    "It's a very *__\b\bUN*lucky week.\n"
                    "If _\bA is success, then _\bA = _\bX + _\bY.\n",
                    {{"It's a very *UN*lucky week. If A is success, then A = X + Y.", ""}}},
        FortuneCase{"ColourEscapes",
                    "\x1B[33m床前明月光\x1B[m\n\t\t\x1B[32m-- 李白\x1B[m\n",
                    {{"床前明月光", "李白"}}},
        FortuneCase{"InterruptedEscape", "\x1B[;\x1B[34;1mm\x1B[m text\n", {{"m text", ""}}},
        FortuneCase{"Bell",
                    "\a\nAt the tone leave your message.\a\n",
                    {{"At the tone leave your message.", ""}}},
        // The index of such a file says so; the dashes and the delimiter stay.
        FortuneCase{"Rotated",
                    "Gur dhvpx oebja sbk.\n\t-- Nabalzbhf\n%\nMJ 42%\n",
                    {{"The quick brown fox.", "Anonymous"}, {"ZW 42%", ""}},
                    {'%', true}},
        FortuneCase{"OtherDelimiter",
                    "one\n#\ntwo\n%\nstill two\n",
                    {{"one", ""}, {"two % still two", ""}},
                    {'#', false}},
        // Lines are joined eight bytes at a time: runs of blanks at every
        // place in a word of eight, and across two.
        FortuneCase{"BlankRunsAtEveryPlace",
                    "0123456  89\t\tabcdefgh ijklmnop   q\n  rstuvwxyz01234567\t \t890123 4\n",
                    {{"0123456 89 abcdefgh ijklmnop q rstuvwxyz01234567 890123 4", ""}}},
        FortuneCase{"LongLineOfSingleSpaces",
                    "The quick brown fox jumps over the lazy dog, twice over.\n",
                    {{"The quick brown fox jumps over the lazy dog, twice over.", ""}}}),
    [](const auto& row) { return row.param.name; });

struct SkippedCase {
    const char* name;
    std::string entry;  // the second of three entries, starting on line 3
    SkippedEntry skipped;
    friend void PrintTo(const SkippedCase& c, std::ostream* os) { *os << c.name; }
};

class FortuneSkipTest : public ::testing::TestWithParam<SkippedCase> {};

TEST_P(FortuneSkipTest, LeavesOutOnlyTheEntryAndSaysWhere) {
    const SkippedCase& c = GetParam();
    const CollectionReading reading =
        parseFortune("first\n%\n" + c.entry + "\n%\n\nlast\n\t-- Someone\n");

    const std::vector<SayingEntry> shown{{"first", ""}, {"last", "Someone"}};
    EXPECT_EQ(reading.sayings, shown);
    EXPECT_EQ(reading.skipped, std::vector<SkippedEntry>{c.skipped});
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FortuneSkipTest,
    ::testing::Values(
        SkippedCase{"InvalidUtf8InSaying", "fine line\nbad \xD0\n-- A", {4, "invalid UTF-8"}},
        SkippedCase{"InvalidUtf8InAuthor", "s\n  -- Ав\xFFтор", {4, "invalid UTF-8"}},
        SkippedCase{"InvalidUtf8BeforeCrLf", "\xC3\r", {3, "invalid UTF-8"}},
        SkippedCase{"LongerThanTheProgramShows",
                    std::string(4097, 'x'),
                    {3, "longer than the program shows (4097 characters, at most 4096)"}},
        // Each line alone is short enough; the saying they make is not.
        SkippedCase{"LongOnlyAsAWhole",
                    std::string(2048, 'x') + "\n" + std::string(2048, 'y'),
                    {3, "longer than the program shows (4097 characters, at most 4096)"}},
        SkippedCase{"ControlCharacter",
                    "mIRC \x03"
                    "04colours\x0F",
                    {3, "control character"}},
        SkippedCase{"ZeroByte", "Say\0ing"s, {3, "control character"}},
        SkippedCase{"C1Character", "\xC2\x92quoted\xC2\x92", {3, "control character"}},
        SkippedCase{"UnfinishedEscape", "ok\nthen \x1B[33", {4, "control character"}},
        SkippedCase{"LoneEscape", "a \x1B", {3, "control character"}},
        // Printable ASCII is checked eight bytes at a time; what is not is
        // found wherever it sits among them.
        SkippedCase{
            "DeleteAmongLongAscii", "abcdefghijklm\x7Fnopqrstuvwxyz", {3, "control character"}},
        SkippedCase{"ControlAfterEightBytes", "abcdefgh\x1Fijklmnop", {3, "control character"}},
        SkippedCase{
            "InvalidUtf8AfterLongAscii", "abcdefghijklmnop\x80qrstuvwx", {3, "invalid UTF-8"}}),
    [](const auto& row) { return row.param.name; });

TEST(FortuneRead, EveryBadEntryIsNamedInOrder) {
    const CollectionReading reading = parseFortune("a\x01\n%\nb\n%\nc\n\xFF\n");
    EXPECT_EQ(reading.sayings, (std::vector<SayingEntry>{{"b", ""}}));
    // The outer parentheses keep the preprocessor from splitting the macro's arguments at the
    // commas inside the braces.
    EXPECT_EQ(reading.skipped,
              (std::vector<SkippedEntry>{{1, "control character"}, {6, "invalid UTF-8"}}));
}

}  // namespace
}  // namespace zorivel::sayings::collections

namespace zorivel::sayings::collections {
namespace {

// The quick check of a saying's characters says what the check a character
// at a time says of every short form: each one- and two-byte text, and each
// three- and four-byte form whose bytes lie at the edges of the ranges UTF-8
// allows, alone, after eight plain bytes (read as one word) and before more;
// and of lengths about the limit counted in characters of each size.
TEST(TextProblem, QuickCheckAgreesWithTheCheckByCharacter) {
    std::vector<std::string> forms;
    for (unsigned a = 0; a < 256; ++a) {
        forms.push_back(std::string(1, static_cast<char>(a)));
        for (unsigned b = 0; b < 256; ++b) {
            forms.push_back({static_cast<char>(a), static_cast<char>(b)});
        }
    }
    // The values from 0x80 to 0xBF are the ends of the ranges a second byte may have: after 0xE0
    // it starts at 0xA0, after 0xED it stops at 0x9F, after 0xF0 it starts at 0x90 and after 0xF4
    // it stops at 0x8F. 0x7F and 0xC0 lie just outside what may continue a character.
    const unsigned edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
    // Leads that UTF-8 never allows, such as 0xC0 and 0xFF, are included, since both checks must
    // refuse them alike.
    for (unsigned lead = 0xC0; lead < 256; ++lead) {
        for (const unsigned b : edges) {
            for (const unsigned c : edges) {
                const std::string three{static_cast<char>(lead), static_cast<char>(b),
                                        static_cast<char>(c)};
                // Kept without a fourth byte as well: after a lead of 0xF0 to 0xF4 this is a
                // character cut short at the end of the text or followed by plain text.
                forms.push_back(three);
                for (const unsigned d : edges) {
                    forms.push_back(three + static_cast<char>(d));
                }
            }
        }
    }
    std::size_t checked = 0;
    for (const std::string& form : forms) {
        for (const std::string& text :
             {form, "abcdefgh" + form, form + " and more text", "abcdefgh" + form + "ijklmnopq"}) {
            // An assertion that stops the test, because one mistake in the quick check could
            // otherwise print thousands of failures.
            ASSERT_EQ(textProblem(text), textProblemByCharacter(text))
                << testing::PrintToString(text);
            ++checked;
        }
    }
    // Guards against loops that silently shrink. There are 65,792 forms of one or two bytes, 7,744
    // of three and 85,184 of four, each in four settings, which makes 634,880 texts.
    EXPECT_GT(checked, 400'000u);

    // One character of each encoded size, from one byte to four. Around half the limit the byte
    // count and the character count part ways: 2049 two-byte characters fill 4098 bytes, yet are
    // far fewer than 4096 characters.
    const std::string sized[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
    for (const std::string& character : sized) {
        for (const std::size_t count :
             {kMaxLineLength / 2 - 1, kMaxLineLength / 2, kMaxLineLength / 2 + 1, kMaxLineLength,
              kMaxLineLength + 1}) {
            std::string text;
            for (std::size_t i = 0; i < count; ++i) {
                text += character;
            }
            EXPECT_EQ(textProblem(text), textProblemByCharacter(text))
                << character << " × " << count;
        }
    }
    // A four-byte character counts as two, as it does in UTF-16: 2049 spaces, 2 for the character
    // and 2046 spaces make 4097, one too many, although the text has only 4096 code points. The
    // spaces on both sides put that character in the middle of long plain stretches.
    EXPECT_EQ(textProblem(std::string(kMaxLineLength / 2 + 1, ' ') + "\xF0\x9F\x98\x80" +
                          std::string(kMaxLineLength / 2 - 2, ' ')),
              "longer than the program shows (4097 characters, at most 4096)");
}

}  // namespace
}  // namespace zorivel::sayings::collections

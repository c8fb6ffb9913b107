#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "retrieval/plain_text_box.h"
#include "retrieval/press.h"
#include "retrieval/saying.h"
#include "tests/support/saying_page.h"

namespace zorivel {
namespace {

using namespace std::string_literals;

const std::string kSaying = "Без труда не вытащишь и рыбку из пруда.";
const std::string kAuthor = "Русская народная пословица";

// The three marked parts with mark-up of the given lengths between them.
std::string page(const std::string& saying, const std::string& author,
                 std::size_t sayingTrailer = kSayingTrailerLength,
                 std::size_t authorTrailer = kAuthorTrailerLength) {
    return testing::sayingPage(saying, author,
                               {.head = "<html><body><table><tr>",
                                .afterSaying = std::string(sayingTrailer, '.'),
                                .afterAuthor = std::string(authorTrailer, ','),
                                .tail = "</div></body></html>"});
}

std::string repeated(std::string_view piece, std::size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

struct PageCase {
    const char* name;
    std::string page;
    std::string shown;  // what the box holds afterwards, line breaks as LF
    bool fails;
    friend void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }
};

class SayingPageTest : public ::testing::TestWithParam<PageCase> {};

TEST_P(SayingPageTest, PressShowsWhatTheSpansYield) {
    const PageCase& c = GetParam();
    PlainTextBox box;
    box.appendLine(u"left from the last press");

    const auto error = press(box, [&] { return c.page; });

    EXPECT_EQ(box.utf8Text(), c.shown);
    EXPECT_EQ(error.has_value(), c.fails) << error.value_or("");
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, SayingPageTest,
    ::testing::Values(
        PageCase{"WellFormed", page(kSaying, kAuthor), kSaying + "\n" + kAuthor + "\n", false},
        PageCase{"NoMarkers", "<html><body>maintenance</body></html>", "\n\n", false},
        PageCase{"EmptyBody", "", "\n\n", false},
        PageCase{"NoVoteMarker",
                 std::string(kTextMarker) + "saying" + std::string(39, '.') +
                     std::string(kAuthorMarker) + "author" + std::string(57, ','),
                 "saying\n\n", false},
        // The author span then starts at byte 28 of the page.
        PageCase{"NoAuthorMarker",
                 std::string(kTextMarker) + "<markup shows as author>" + std::string(57, ',') +
                     std::string(kVoteMarker),
                 "\nmarkup shows as author>\n", false},
        PageCase{"MarkupOneByteShort", page("saying.", "author", 38), "saying\nauthor\n", false},
        PageCase{"MarkupOneByteLong", page("saying", "author", 40), "saying.\nauthor\n", false},
        PageCase{"AuthorMarkupShort", page("saying", "author", 39, 55), "saying\nauth\n", false},
        PageCase{"CutInsideMultiByte", page("слово", "author", 38), "\nauthor\n", false},
        PageCase{"FourByteSequence", page("smile \xF0\x9F\x98\x80", "author"), "\nauthor\n", false},
        // The box takes the line only up to the zero, without its line
        // break; the failed check ends the press before the author.
        PageCase{"ZeroByteInSaying", page("before\0after"s, "author"), "before", true},
        // Both lines are HTML text: their references are decoded, their
        // mark-up stays.
        PageCase{"CharacterReferences",
                 page("Tom &amp; Jerry say &quot;hi&quot; &#x2014 &notit;", "&laquo;Автор&raquo;"),
                 "Tom & Jerry say \"hi\" \u2014 \u00ACit;\n\u00ABАвтор\u00BB\n", false},
        PageCase{"MarkupStays", page("<i>курсив</i> &lt;b&gt;", "<b>A</b>"),
                 "<i>курсив</i> <b>\n<b>A</b>\n", false},
        // References are decoded after the cut: "&notin;" cut short is "&not".
        PageCase{"ReferenceCutShort", page("a &notin;", "b", 36), "a \u00AC\nb\n", false},
        PageCase{"LongestSaying", page(std::string(kMaxLineLength, 'x'), kAuthor),
                 std::string(kMaxLineLength, 'x') + "\n" + kAuthor + "\n", false},
        PageCase{"SayingOneCharacterTooLong", page(std::string(kMaxLineLength + 1, 'x'), kAuthor),
                 "", true},
        PageCase{"AuthorOneCharacterTooLong", page(kSaying, std::string(kMaxLineLength + 1, 'x')),
                 "", true},
        // Characters count, not bytes: twice the limit in bytes still shows.
        PageCase{"LongestCyrillicSaying", page(repeated("ж", kMaxLineLength), kAuthor),
                 repeated("ж", kMaxLineLength) + "\n" + kAuthor + "\n", false},
        // What is shown counts, not how the page writes it.
        PageCase{"LongestSayingWrittenAsReferences",
                 page(repeated("&amp;", kMaxLineLength), kAuthor),
                 std::string(kMaxLineLength, '&') + "\n" + kAuthor + "\n", false},
        PageCase{"FirstOccurrencesCount",
                 page("saying", "author") + std::string(kTextMarker) + std::string(kAuthorMarker),
                 "saying\nauthor\n", false}),
    [](const auto& row) { return row.param.name; });

// The site's markers and the lengths of its mark-up, written here byte for
// byte rather than built from the program's own constants, so that a
// mistyped marker or closing count fails here even though every page the
// other tests build would carry the same mistake.
TEST(Press, ReadsTheSitesMarkersAsTheyAreWritten) {
    constexpr char textMarker[] = "<td id=\"rand-saying-text\">";
    constexpr char voteMarker[] = "<div id=\"saying-vote-block\">";
    constexpr char authorMarker[] = "<td id=\"rand-saying-author\">";
    static_assert(sizeof textMarker - 1 == 26 && sizeof voteMarker - 1 == 28 &&
                  sizeof authorMarker - 1 == 28);
    EXPECT_EQ(kTextMarker, textMarker);
    EXPECT_EQ(kVoteMarker, voteMarker);
    EXPECT_EQ(kAuthorMarker, authorMarker);

    // 39 bytes between the saying and the author marker, 57 between the
    // name and the vote marker.
    constexpr char afterSaying[] = "</td>\n</tr>\n<tr>\n<td class=\"x\">........";
    constexpr char afterAuthor[] = "</td>\n</tr>\n</table>\n<div class=\"votes\">.................";
    static_assert(sizeof afterSaying - 1 == 39 && sizeof afterAuthor - 1 == 57);
    const std::string page = std::string("<html><body><table><tr>") +
                             "<td id=\"rand-saying-text\">Ум хорошо, а два лучше." + afterSaying +
                             "<td id=\"rand-saying-author\">Пословица" + afterAuthor +
                             "<div id=\"saying-vote-block\">+</div></body></html>";
    PlainTextBox box;
    EXPECT_EQ(press(box, [&] { return page; }), std::nullopt);
    EXPECT_EQ(box.utf8Text(), "Ум хорошо, а два лучше.\nПословица\n");
}

TEST(Press, FailedRequestLeavesTheBoxEmpty) {
    PlainTextBox box;
    box.appendLine(u"old");

    const auto error = press(box, []() -> std::string { throw std::runtime_error("no route"); });

    EXPECT_EQ(error, "no route");
    EXPECT_TRUE(box.lines().empty());
}

TEST(Press, OverlongLineFailsWithItsLength) {
    PlainTextBox box;
    box.appendLine(u"old");

    EXPECT_EQ(press(box, [] { return page(std::string(100'000, 'x'), kAuthor); }),
              "saying of 100000 characters is longer than the program shows (at most 4096)");
    EXPECT_TRUE(box.lines().empty());
    EXPECT_EQ(press(box, [] { return page(kSaying, repeated("&#x1F600;", 20'000)); }),
              "author of 40000 characters is longer than the program shows (at most 4096)");
    EXPECT_TRUE(box.lines().empty());
}

TEST(Press, SayingBlackAuthorBlueBothTwelvePoint) {
    PlainTextBox box;

    ASSERT_EQ(press(box, [] { return page("ab", "cd"); }), std::nullopt);

    using Line = PlainTextBox::Line;
    EXPECT_EQ(box.lines(),
              (std::vector<Line>{{u"ab", 12, kBlack, true}, {u"cd", 12, kBlue, true}}));
}

}  // namespace
}  // namespace zorivel

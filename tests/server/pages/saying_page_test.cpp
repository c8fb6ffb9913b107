#include "server/pages/saying_page.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "retrieval/plain_text_box.h"
#include "retrieval/press.h"
#include "retrieval/saying.h"
#include "server/collections/saying_store.h"
#include "server/collections/saying_text.h"
#include "server/collections/sayings_collection.h"

namespace zorivel::sayings::pages {
namespace {

using collections::loadCollections;
using collections::SayingEntry;
using collections::textProblem;

std::string pageFor(const SayingEntry& entry) {
    std::string page;
    renderSayingPage(entry.saying, entry.author, true, page);
    return page;
}

// What the program's press shows for a page the server rendered for the
// entry, as its terminal mode writes it: the saying, then the author.
std::string shownByThePress(const SayingEntry& entry) {
    PlainTextBox box;
    const std::optional<std::string> error = press(box, [&] { return pageFor(entry); });
    EXPECT_EQ(error, std::nullopt) << *error;
    return box.utf8Text();
}

std::string asWritten(const SayingEntry& entry) {
    return entry.saying + "\n" + entry.author + "\n";
}

TEST(SayingPage, EveryBundledEntryShowsExactlyAsWritten) {
    const std::vector<SayingEntry> entries =
        loadCollections(std::vector<std::filesystem::path>{ZORIVEL_BUNDLED_SAYINGS});
    ASSERT_FALSE(entries.empty());
    for (const SayingEntry& entry : entries) {
        EXPECT_EQ(shownByThePress(entry), asWritten(entry));
    }
}

// The page carries the markers byte for byte, as written here rather than
// taken from the program's constants, with the saying and the author at the
// distances the program cuts by.
TEST(SayingPage, CarriesTheMarkersAsWritten) {
    const std::string page = pageFor(SayingEntry{"saying", "author"});
    const std::size_t text = page.find("<td id=\"rand-saying-text\">");
    const std::size_t author = page.find("<td id=\"rand-saying-author\">");
    const std::size_t vote = page.find("<div id=\"saying-vote-block\">");
    ASSERT_NE(text, std::string::npos) << page;
    ASSERT_NE(author, std::string::npos) << page;
    ASSERT_NE(vote, std::string::npos) << page;
    EXPECT_EQ(page.substr(text + 26, 6), "saying");
    EXPECT_EQ(author - (text + 26 + 6), 39u);
    EXPECT_EQ(page.substr(author + 28, 6), "author");
    EXPECT_EQ(vote - (author + 28 + 6), 57u);
}

struct EntryCase {
    const char* name;
    SayingEntry entry;
    friend void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }
};

class RoundTripTest : public ::testing::TestWithParam<EntryCase> {};

// Whatever a collection may hold shows as it is written: mark-up, text that
// reads as a character reference, a marker of the page, characters past
// U+FFFF, the longest lines.
TEST_P(RoundTripTest, ShowsExactlyAsWritten) {
    const SayingEntry& entry = GetParam().entry;
    ASSERT_EQ(textProblem(entry.saying), std::nullopt);
    ASSERT_EQ(textProblem(entry.author), std::nullopt);
    EXPECT_EQ(shownByThePress(entry), asWritten(entry));
}

INSTANTIATE_TEST_SUITE_P(
    Entries, RoundTripTest,
    ::testing::Values(
        EntryCase{"MarkupCharacters", {R"(Tom & Jerry say "hi" <b>'x'</b> > y)", R"(A & 'B' <C>)"}},
        EntryCase{"ReadsAsReferences",
                  {"&amp; &lt; &notit; &#65; &#x41 &copy &foo; &", "&laquo;Автор&raquo;"}},
        EntryCase{"AmpersandsAtTheEnds", {"&", "&&"}},
        EntryCase{"MarkersInTheText",
                  {R"(a <td id="rand-saying-author"> b <div id="saying-vote-block">)",
                   R"(<td id="rand-saying-text">)"}},
        EntryCase{"PastTheBasicPlane",
                  {"smile \xF0\x9F\x98\x80 \xF0\x9D\x94\x84", "\xF4\x8F\xBF\xBF"}},
        EntryCase{"CharactersTheReferencesReplace",
                  {"\xE2\x82\xAC \xEF\xBF\xBD \xE2\x80\x9C", "\xEF\xBF\xBF"}},
        EntryCase{"EmptyAuthor", {"Saying", ""}},
        EntryCase{"LongestLines",
                  {std::string(kMaxLineLength, '&'),
                   std::string(kMaxLineLength / 2, '<') + std::string(kMaxLineLength / 2, '"')}}),
    [](const auto& row) { return row.param.name; });

struct LoneCharacterCase {
    const char* name;
    std::string character;  // the text's one character the page writes as a reference
    std::string reference;
    friend void PrintTo(const LoneCharacterCase& c, std::ostream* os) { *os << c.name; }
};

class LoneEscapableCharacterTest : public ::testing::TestWithParam<LoneCharacterCase> {};

// The text, alone in the saying and then in the author, rendered from a
// store as the server renders it, is cut as escaped and shown as written.
void checkRenderedFromTheStore(const std::string& text, const std::string& escaped) {
    SCOPED_TRACE(text);
    for (const SayingEntry& entry : {SayingEntry{text, "Author"}, SayingEntry{"Saying", text}}) {
        collections::SayingStore store;
        store.add(entry);
        const collections::SayingStore::Entry stored = store[0];
        EXPECT_TRUE(stored.needsEscaping) << text;

        std::string page;
        renderSayingPage(stored.saying, stored.author, stored.needsEscaping, page);
        const SayingSpans spans = cutSaying(page);
        const std::string_view cut = entry.saying == text ? spans.saying : spans.author;
        EXPECT_EQ(cut, escaped);

        PlainTextBox box;
        const std::optional<std::string> error = press(box, [&] { return page; });
        EXPECT_EQ(error, std::nullopt) << *error;
        EXPECT_EQ(box.utf8Text(), asWritten(entry));
    }
}

// A saying, or an author, whose only character needing a reference is this
// one, rendered as the server renders it: from the store, which decides
// whether the entry is escaped at all.
TEST_P(LoneEscapableCharacterTest, IsWrittenAsAReferenceAndShownAsWritten) {
    const LoneCharacterCase& c = GetParam();
    // Short, and long enough to be looked at eight bytes at a time.
    for (const std::string& around : {std::string(" "), std::string(" in a longer line ")}) {
        checkRenderedFromTheStore("a" + around + c.character + around + "b",
                                  "a" + around + c.reference + around + "b");
    }
}

INSTANTIATE_TEST_SUITE_P(Characters, LoneEscapableCharacterTest,
                         ::testing::Values(LoneCharacterCase{"Ampersand", "&", "&amp;"},
                                           LoneCharacterCase{"LessThan", "<", "&lt;"},
                                           LoneCharacterCase{"GreaterThan", ">", "&gt;"},
                                           LoneCharacterCase{"Quote", "\"", "&quot;"},
                                           LoneCharacterCase{"PastTheBasicPlane",
                                                             "\xF0\x9F\x98\x80", "&#x1F600;"}),
                         [](const auto& row) { return row.param.name; });

// And a text with none of them is copied as it is, unescaped.
TEST(SayingPage, TextWithoutEscapableCharactersIsNotEscaped) {
    collections::SayingStore store;
    store.add(SayingEntry{"Tom, Jerry; 'single' quotes — and \xE2\x82\xAC", "Автор"});
    EXPECT_FALSE(store[0].needsEscaping);
}

TEST(SayingPage, EscapedMarkupCannotPoseAsAMarker) {
    // The author marker inside the saying would otherwise be found first.
    const SayingEntry entry{R"(a <td id="rand-saying-author"> & "b")", "x > y"};

    const std::string page = pageFor(entry);
    const SayingSpans spans = cutSaying(page);

    EXPECT_EQ(spans.saying.find('<'), std::string_view::npos) << spans.saying;
    EXPECT_EQ(spans.author.find('>'), std::string_view::npos) << spans.author;
}

}  // namespace
}  // namespace zorivel::sayings::pages

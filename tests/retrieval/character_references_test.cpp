#include "retrieval/character_references.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "retrieval/character_reference_table.h"
#include "retrieval/shown_text.h"
#include "retrieval/utf8.h"

namespace zorivel {
namespace {

using namespace std::string_literals;

struct ReferenceCase {
    const char* name;
    std::u16string text;
    std::u16string decoded;
    friend void PrintTo(const ReferenceCase& c, std::ostream* os) { *os << c.name; }
};

class ReferenceTest : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(ReferenceTest, DecodedAsHtmlTextIs) {
    const ReferenceCase& c = GetParam();
    EXPECT_EQ(decodeCharacterReferences(c.text), c.decoded);
}

// The page's path to the same text: from UTF-8, read as it is decoded, and
// measured without being made.
TEST_P(ReferenceTest, ShownFromTheSpanAlike) {
    const ReferenceCase& c = GetParam();
    const std::string span = encodeUtf8(c.text);
    EXPECT_EQ(shownText(span), c.decoded);
    EXPECT_EQ(shownLength(span), c.decoded.size());
}

INSTANTIATE_TEST_SUITE_P(
    Html, ReferenceTest,
    ::testing::Values(
        // The HTML standard's own examples of a name that stands without
        // its semicolon: the longest name that matches wins.
        ReferenceCase{"LegacyNameInsideLongerText", u"I'm &notit; I tell you",
                      u"I'm \u00ACit; I tell you"},
        ReferenceCase{"WholeNameWithSemicolon", u"I'm &notin; I tell you",
                      u"I'm \u2209 I tell you"},
        ReferenceCase{"LegacyWithoutSemicolon", u"Tom &amp Jerry", u"Tom & Jerry"},
        ReferenceCase{"LegacyFollowedByLetters", u"&ampx &copy2024", u"&x \u00A92024"},
        ReferenceCase{"NamesAreCaseSensitive", u"&AMP; &Amp; &amp;", u"& &Amp; &"},
        ReferenceCase{"EscapedMarkup", u"Tom &amp; Jerry say &quot;hi&quot; &lt;b&gt;",
                      u"Tom & Jerry say \"hi\" <b>"},
        ReferenceCase{"NotDecodedTwice", u"&amp;lt;", u"&lt;"},
        ReferenceCase{"NewerNameNeedsSemicolon", u"&hellip &hellip;", u"&hellip \u2026"},
        ReferenceCase{"TwoCharacters", u"&NotEqualTilde;", u"\u2242\u0338"},
        ReferenceCase{"PastTheBasicPlane", u"&Afr;", u"\U0001D504"},
        ReferenceCase{"LongestName", u"&CounterClockwiseContourIntegral;", u"\u2233"},
        ReferenceCase{"TypographicQuotes", u"&laquo;Да&raquo; &mdash; &nbsp;",
                      u"\u00ABДа\u00BB \u2014 \u00A0"},
        ReferenceCase{"UnknownNameStays", u"&foo; &xyzzy", u"&foo; &xyzzy"},
        ReferenceCase{"LoneAmpersands", u"& && &; &", u"& && &; &"},
        ReferenceCase{"NonAsciiAfterAmpersand", u"&щ &\u00E9", u"&щ &\u00E9"},
        ReferenceCase{"TagsStay", u"<b>bold</b> <a href=\"&amp;\">", u"<b>bold</b> <a href=\"&\">"},
        ReferenceCase{"Decimal", u"&#65;&#1078;&#8364", u"A\u0436\u20AC"},
        ReferenceCase{"Hexadecimal", u"&#x41;&#X436;&#x20ac", u"A\u0436\u20AC"},
        ReferenceCase{"LeadingZeros", u"&#x0000000041;&#00065;", u"AA"},
        ReferenceCase{"DecimalPastTheBasicPlane", u"&#128512;", u"\U0001F600"},
        ReferenceCase{"HexLastCharacter", u"&#x10FFFF;", u"\U0010FFFF"},
        // The standard's table for 0x80 to 0x9F; values it leaves out stay.
        ReferenceCase{"C1Replaced", u"&#x80;&#x99;&#150;&#x9F;", u"\u20AC\u2122\u2013\u0178"},
        ReferenceCase{"C1NotInTheTableStays", u"&#x81;&#x8D;", u"\u0081\u008D"},
        ReferenceCase{"ZeroIsReplacement", u"&#0;&#x0000;", u"\uFFFD\uFFFD"},
        ReferenceCase{"SurrogateIsReplacement", u"&#xD800;&#57343;", u"\uFFFD\uFFFD"},
        ReferenceCase{"PastUnicodeIsReplacement", u"&#x110000;&#99999999999999999999999;",
                      u"\uFFFD\uFFFD"},
        // Controls, noncharacters and CR are parse errors that keep their value.
        ReferenceCase{"ControlsAndNoncharactersKept", u"&#1;&#x7F;&#xFFFE;&#13;",
                      u"\u0001\u007F\uFFFE\r"},
        ReferenceCase{"NoDigitsNoReference", u"&#; &#x; &#xG; &#a", u"&#; &#x; &#xG; &#a"},
        ReferenceCase{"DigitsEndTheNumber", u"&#x41g;&#65x", u"Ag;Ax"},
        ReferenceCase{"ReferenceAtTheEnd", u"a&amp", u"a&"}),
    [](const auto& row) { return row.param.name; });

TEST(CharacterReferenceTable, HoldsTheStandardsNamesSorted) {
    const auto names = namedCharacterReferences();
    EXPECT_EQ(names.size(), 2231u);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end(),
                               [](const auto& a, const auto& b) { return a.name < b.name; }));
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end(),
                                 [](const auto& a, const auto& b) { return a.name == b.name; }),
              names.end());
    // The old names that may stand without their semicolon; each also
    // stands with it, for the same character.
    std::size_t legacy = 0;
    for (const NamedCharacterReference& r : names) {
        if (r.name.ends_with(';'))
            continue;
        ++legacy;
        const std::string withSemicolon = std::string(r.name) + ";";
        const auto found = std::find_if(names.begin(), names.end(), [&](const auto& other) {
            return other.name == withSemicolon;
        });
        ASSERT_NE(found, names.end()) << r.name;
        EXPECT_EQ(found->first, r.first) << r.name;
    }
    EXPECT_EQ(legacy, 106u);
}

// The standard decodes references in the text after the bytes became
// characters: an overlong form of "&" the page's rule takes as it comes
// starts a reference too, and a span that breaks the rule shows nothing.
TEST(ShownText, ReferencesDecodedAfterUtf8) {
    EXPECT_EQ(shownText("\xC0\xA6"
                        "amp;\xC0\xA6#x41;"),
              u"&A");
    EXPECT_EQ(shownText("&amp; \xD0"), u"");
    EXPECT_EQ(shownLength("&amp; \xD0"), 0u);
    EXPECT_EQ(shownText("&laquo;\xD0\x94\xD0\xB0&raquo;"), u"\u00ABДа\u00BB");
}

// A long text of references shows far fewer characters than it has, and
// its length is found without making it.
TEST(ShownText, LongTextOfReferences) {
    std::string span;
    for (int i = 0; i < 100'000; ++i)
        span += "&CounterClockwiseContourIntegral;";
    EXPECT_EQ(shownLength(span), 100'000u);
    EXPECT_EQ(shownText(span), std::u16string(100'000, u'\u2233'));
}

}  // namespace
}  // namespace zorivel

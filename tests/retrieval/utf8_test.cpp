/*
 * Tests the conversions between UTF-8 and UTF-16, which are deliberately not mirror images.
 * Decoding follows a narrow rule with two- and three-byte forms only, and one bad byte empties the
 * whole result; encoding writes four-byte forms and replaces lone surrogates. The same decoding
 * rows run through decodeUtf8, decodedUtf8Length and Utf8UnitIterator, so the three must agree.
 */
#include "retrieval/utf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace zorivel {
namespace {

using namespace std::string_literals;

struct DecodeCase {
    const char* name;
    std::string bytes;
    std::u16string expected;
    friend void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }
};

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, DecodesByTheNarrowRule) {
    const DecodeCase& c = GetParam();
    EXPECT_EQ(decodeUtf8(c.bytes), c.expected);
}

// The length found without decoding, and the units read one at a time, are
// those of the whole decoding; a span that breaks the rule has no length.
TEST_P(DecodeTest, MeasuredAndReadUnitByUnitAlike) {
    const DecodeCase& c = GetParam();
    const std::optional<std::size_t> length = decodedUtf8Length(c.bytes);
    // An empty expectation for non-empty bytes is how a row marks a span that breaks the rule,
    // since accepted bytes yield at least one unit. Such rows stop here and are not read through
    // the iterator.
    if (!c.bytes.empty() && c.expected.empty()) {
        EXPECT_EQ(length, std::nullopt);
        return;
    }
    ASSERT_EQ(length, c.expected.size());
    const std::u16string read(Utf8UnitIterator(c.bytes.data()),
                              Utf8UnitIterator(c.bytes.data() + c.bytes.size()));
    EXPECT_EQ(read, c.expected);
}

// A lead with bit 0x20 clear takes one more byte, otherwise two. So 0x81 0x81 is (1 << 6) | 1 =
// 0x41, "A", and 0xA1 0x81 0x81 is 0x1041. In a four-byte form, F0 9F 98 is read as 0x07D8 and the
// last 0x80 becomes a lead: at the end or before "z" it lacks a continuation and everything is
// dropped, but before another 0x80 it gives unit zero.
INSTANTIATE_TEST_SUITE_P(
    Rules, DecodeTest,
    ::testing::Values(DecodeCase{"Empty", "", u""}, DecodeCase{"Ascii", "Ok!", u"Ok!"},
                      DecodeCase{"ZeroByteIsCodeUnitZero", "a\0b"s, u"a\0b"s},
                      DecodeCase{"TwoByte", "\xD0\x9C\xD0\xB8\xD1\x80", u"\u041C\u0438\u0440"},
                      DecodeCase{"ThreeByte", "\xE2\x82\xAC", u"\u20AC"},
                      DecodeCase{"OverlongTakenAsItComes", "\xC0\x80\xE0\x80\xAF", u"\0/"s},
                      DecodeCase{"EncodedSurrogateTakenAsItComes", "\xED\xA0\x80", u"\xD800"},
                      // Lead bytes are told apart by bit 0x20 alone, so continuation bytes
                      // may lead and 0xF8..0xFF lead three-byte forms.
                      DecodeCase{"ContinuationAsTwoByteLead", "\x81\x81", u"A"},
                      DecodeCase{"ContinuationAsThreeByteLead", "\xA1\x81\x81", u"\u1041"},
                      DecodeCase{"FFAsThreeByteLead", "\xFF\xBF\xBF", u"\uFFFF"},
                      DecodeCase{"FourByteFormGivesEmpty", "a\xF0\x9F\x98\x80", u""},
                      DecodeCase{"FourByteFormBeforeAsciiGivesEmpty", "\xF0\x9F\x98\x80z", u""},
                      // Its fourth byte leading a two-byte form with a continuation after it.
                      DecodeCase{"FourByteFormFollowedByContinuation", "\xF0\x9F\x98\x80\x80",
                                 u"\u07D8\0"s},
                      DecodeCase{"TwoByteLeadAtEnd", "ab\xD0", u""},
                      DecodeCase{"ThreeByteLeadWithOneByteAfter", "\xE2\x82", u""},
                      DecodeCase{"BadContinuation", "\xD0z", u""},
                      DecodeCase{"BadSecondContinuation", "\xE2\x82z", u""},
                      DecodeCase{"LeadAsContinuation", "\xD0\xD0\x9C", u""}),
    [](const auto& row) { return row.param.name; });

struct EncodeCase {
    const char* name;
    std::u16string text;
    std::string expected;
    friend void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }
};

class EncodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeTest, WritesValidUtf8) {
    const EncodeCase& c = GetParam();
    EXPECT_EQ(encodeUtf8(c.text), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, EncodeTest,
    ::testing::Values(EncodeCase{"AllWidths", u"a\u041C\u20AC\U0001F600",
                                 "a\xD0\x9C\xE2\x82\xAC\xF0\x9F\x98\x80"},
                      EncodeCase{"LoneHighSurrogate", u"\xD800z", "\xEF\xBF\xBDz"},
                      EncodeCase{"LoneLowSurrogate", u"\xDC00", "\xEF\xBF\xBD"}),
    [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace zorivel

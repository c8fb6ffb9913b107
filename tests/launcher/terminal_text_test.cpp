/*
 * Checks by table how terminalLine turns one UTF-16 line into UTF-8 for a terminal. One
 * parameterized test compares each row's line with the exact bytes expected. Line breaks and tab
 * become spaces, the other controls and a lone surrogate become U+FFFD, and the remaining text
 * passes through as UTF-8.
 */
#include "launcher/terminal_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace zorivel::app {
namespace {

using namespace std::string_literals;

struct TextCase {
    const char* name;
    std::u16string line;
    std::string written;
    friend void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }
};

class TerminalTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(TerminalTextTest, NothingSteersTheTerminalOrBreaksTheLine) {
    EXPECT_EQ(terminalLine(GetParam().line), GetParam().written);
}

// U+FFFD in UTF-8, written once per replaced unit: the two controls of FirstAndLastC0 give six
// bytes.
const std::string kReplacement = "\xEF\xBF\xBD";

// CR and LF give a space each, hence two before "three". Of an escape sequence only the control
// goes; without its ESC, "[2J" is ordinary text.
INSTANTIATE_TEST_SUITE_P(
    Lines, TerminalTextTest,
    ::testing::Values(
        TextCase{"PlainText", u"Тише едешь — дальше будешь.", "Тише едешь — дальше будешь."},
        TextCase{"OutsideOnePlane", u"Ёж \U0001F994", "Ёж \xF0\x9F\xA6\x94"},
        TextCase{"LineBreaksAndTabBecomeSpaces", u"one\ntwo\r\nthree\tfour", "one two  three four"},
        TextCase{"TitleChangeSequence", u"\x1B]0;owned\x07saying",
                 kReplacement + "]0;owned" + kReplacement + "saying"},
        TextCase{"ClearScreen", u"\x1B[2Jsaying", kReplacement + "[2Jsaying"},
        TextCase{"BackspaceAndBell", u"a\bb\x07", "a" + kReplacement + "b" + kReplacement},
        TextCase{"FirstAndLastC0", u"\x01\x1F", kReplacement + kReplacement},
        TextCase{"Delete", u"a\x7F", "a" + kReplacement},
        // C1 controls: the eight-bit CSI and OSC, and both ends of the range.
        TextCase{"C1Controls", u"\u0080\u009B2J\u009D\u009F",
                 kReplacement + kReplacement + "2J" + kReplacement + kReplacement},
        TextCase{"JustPastTheControls", u"\u00A0\u00FF", "\xC2\xA0\xC3\xBF"},
        TextCase{"LoneSurrogate", u"a"s + char16_t(0xD800) + u"b", "a" + kReplacement + "b"},
        TextCase{"Empty", u"", ""}),
    [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace zorivel::app

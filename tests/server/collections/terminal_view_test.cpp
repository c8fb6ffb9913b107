#include "server/collections/terminal_view.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace zorivel::sayings::collections {
namespace {

struct ShownCase {
    const char* name;
    std::string line;
    std::string shown;
    friend void PrintTo(const ShownCase& c, std::ostream* os) { *os << c.name; }
};

class OverstrikeTest : public ::testing::TestWithParam<ShownCase> {};

TEST_P(OverstrikeTest, KeepsWhatColDashBKeeps) {
    EXPECT_EQ(withOverstrikesFolded(GetParam().line), GetParam().shown);
}

// Each row was checked against `col -bx` (-x: spaces, not tabs, in its output).
INSTANTIATE_TEST_SUITE_P(
    Folds, OverstrikeTest,
    ::testing::Values(ShownCase{"NoBackspaceUnchanged", "a\tb  c\x1B[m", "a\tb  c\x1B[m"},
                      ShownCase{"Underlined", "_\bA = _\bX", "A = X"},
                      ShownCase{"LastWrittenWins", "X\b_", "_"},
                      ShownCase{"Emboldened", "b\bbold", "bold"},
                      ShownCase{"SeveralBack", "very *__\b\bUN*lucky", "very *UN*lucky"},
                      ShownCase{"NeverBeforeTheFirstColumn", "x\b\b\by", "y"},
                      ShownCase{"LeadingBackspace", "\by", "y"},
                      ShownCase{"SpaceOnlyMovesOn", "a\b b", "ab"},
                      ShownCase{"SpaceDoesNotBlankOut", "_\b ", "_"},
                      ShownCase{"TabToTheNextStop", "tab\tx\b_", "tab     _"},
                      ShownCase{"AccentLost", "fl'\bechettes", "flechettes"},
                      ShownCase{"WideCharactersTakeOneColumn", "é\b_ _\bж", "_ ж"}),
    [](const auto& row) { return row.param.name; });

class EscapeTest : public ::testing::TestWithParam<ShownCase> {};

TEST_P(EscapeTest, LeavesWhatTheTerminalShows) {
    EXPECT_EQ(withoutEscapeSequences(GetParam().line), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, EscapeTest,
    ::testing::Values(ShownCase{"Colour", "\x1B[33;1m黄\x1B[m河", "黄河"},
                      ShownCase{"ClearScreen", "\x1B[2Jtext\x1B[H", "text"},
                      ShownCase{"PrivateMode", "\x1B[?25lhidden", "hidden"},
                      ShownCase{"CutShortByTheNext", "\x1B[;\x1B[34;1mm", "m"},
                      ShownCase{"TitleEndedByBell", "\x1B]0;new title\aafter", "after"},
                      ShownCase{"TitleEndedByStringTerminator", "\x1B]2;t\x1B\\after", "after"},
                      ShownCase{"DeviceControlString", "a\x1BPq#0;2\x1B\\b", "ab"},
                      ShownCase{"CharacterSet", "\x1B(Bplain", "plain"},
                      ShownCase{"SaveAndRestore",
                                "\x1B"
                                "7x\x1B"
                                "8",
                                "x"},
                      ShownCase{"WithIntermediate", "a \x1B por", "a or"},
                      // What starts no whole sequence stays for the check to find.
                      ShownCase{"EscapeAtTheEnd", "text\x1B", "text\x1B"},
                      ShownCase{"UnfinishedControlSequence", "\x1B[33", "\x1B[33"},
                      ShownCase{"UnterminatedTitle", "\x1B]0;title", "\x1B]0;title"},
                      ShownCase{"ControlInsideSequence", "\x1B[3\x01m", "\x1B[3\x01m"},
                      ShownCase{"BeyondAscii", "\x1B\xC3\xA9", "\x1B\xC3\xA9"}),
    [](const auto& row) { return row.param.name; });

TEST(TerminalView, DropsSequencesAndBellsBeforeFolding) {
    // The colour takes no column, so the backspace strikes over the 'b'.
    EXPECT_EQ(terminalView("\x1B[1mb\x1B[m\bbold\a"), "bold");
}

}  // namespace
}  // namespace zorivel::sayings::collections

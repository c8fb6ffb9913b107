#include "retrieval/held_saying_box.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "retrieval/plain_text_box.h"
#include "retrieval/press.h"
#include "tests/support/saying_page.h"

namespace zorivel {
namespace {

using namespace std::string_literals;

// A press held on one box and appended to another shows what the same press
// shows straight in that box, and fails at the same step.
struct HeldCase {
    const char* name;
    std::string page;
};

class HeldPress : public ::testing::TestWithParam<HeldCase> {};

TEST_P(HeldPress, AppendedLaterShowsWhatTheDirectPressShows) {
    const std::string page = GetParam().page;
    PlainTextBox direct;
    const auto directError = press(direct, [&] { return page; });

    HeldSayingBox held;
    const auto heldError = press(held, [&] { return page; });
    PlainTextBox shown;
    std::optional<std::string> showError;
    try {
        held.appendTo(shown);
    } catch (const std::exception& error) {
        showError = error.what();
    }

    EXPECT_EQ(shown.lines(), direct.lines());
    // Holding never fails: an error comes either from the page or from the
    // box that shows the text, never from both.
    EXPECT_EQ(heldError.has_value() || showError.has_value(), directError.has_value());
    EXPECT_FALSE(heldError.has_value() && showError.has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Pages, HeldPress,
    ::testing::Values(HeldCase{"saying", testing::sayingPage("Saying", "Author")},
                      HeldCase{"zeroInTheSaying", testing::sayingPage("ab\0cd"s, "Author")},
                      HeldCase{"zeroInTheAuthor", testing::sayingPage("Saying", "A\0"s)},
                      HeldCase{"noMarkers", "<html>nothing here</html>"}, HeldCase{"empty", ""}),
    [](const ::testing::TestParamInfo<HeldCase>& shown) { return shown.param.name; });

TEST(HeldSayingBox, ClearDropsWhatIsHeldAndAppendToAddsToTheShowingBox) {
    HeldSayingBox held;
    held.setSize(12);
    held.appendLine(u"dropped");
    held.clear();
    EXPECT_TRUE(held.empty());
    held.setColor(kBlue);
    held.appendLine(u"kept");

    PlainTextBox shown;
    shown.appendLine(u"typed");
    held.appendTo(shown);
    EXPECT_EQ(shown.utf8Text(), "typed\nkept\n");
    EXPECT_EQ(shown.lines().back().color, kBlue);
    EXPECT_EQ(shown.lines().back().points, PlainTextBox::kDefaultPoints);
}

}  // namespace
}  // namespace zorivel

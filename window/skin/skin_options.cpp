/*
 * Turns the colours read by the format code into the window's SkinPalette. parseSkinOptions parses
 * the text and hands the result to toSkinOptions, which starts from a default palette and
 * overwrites only the colours the text gave, using paletteMember to find the field for each.
 */
#include "window/skin/skin_options.h"

#include "window/skin/packed_skin.h"
#include "window/skin/skin_error.h"

namespace zorivel::skin {
namespace {

using format::SkinColour;

// Gives a pointer to member, not a colour, so that one loop can write to the right field of a
// palette. editBorder, editSelection and editSelectionText have no case here, so they keep their
// default values whatever the options text says.
QColor SkinPalette::*paletteMember(SkinColour colour) {
    // No default: the compiler names any colour left out here.
    switch (colour) {
        case SkinColour::FormBackground:
            return &SkinPalette::formBackground;
        case SkinColour::FrameBorder:
            return &SkinPalette::frameBorder;
        case SkinColour::TitleActiveTop:
            return &SkinPalette::titleActiveTop;
        case SkinColour::TitleActiveBottom:
            return &SkinPalette::titleActiveBottom;
        case SkinColour::TitleInactiveTop:
            return &SkinPalette::titleInactiveTop;
        case SkinColour::TitleInactiveBottom:
            return &SkinPalette::titleInactiveBottom;
        case SkinColour::TitleText:
            return &SkinPalette::titleText;
        case SkinColour::CloseBoxHot:
            return &SkinPalette::closeBoxHot;
        case SkinColour::ButtonNormalTop:
            return &SkinPalette::buttonNormalTop;
        case SkinColour::ButtonNormalBottom:
            return &SkinPalette::buttonNormalBottom;
        case SkinColour::ButtonNormalText:
            return &SkinPalette::buttonNormalText;
        case SkinColour::ButtonHotTop:
            return &SkinPalette::buttonHotTop;
        case SkinColour::ButtonHotBottom:
            return &SkinPalette::buttonHotBottom;
        case SkinColour::ButtonHotText:
            return &SkinPalette::buttonHotText;
        case SkinColour::ButtonBorder:
            return &SkinPalette::buttonBorder;
        case SkinColour::EditBackground:
            return &SkinPalette::editBackground;
        case SkinColour::EditText:
            return &SkinPalette::editText;
        case SkinColour::ScrollBarTrough:
            return &SkinPalette::scrollBarTrough;
        case SkinColour::ScrollBarHandle:
            return &SkinPalette::scrollBarHandle;
        case SkinColour::ScrollBarHandleHot:
            return &SkinPalette::scrollBarHandleHot;
        case SkinColour::GaugeTrough:
            return &SkinPalette::gaugeTrough;
        case SkinColour::GaugeBlockTop:
            return &SkinPalette::gaugeBlockTop;
        case SkinColour::GaugeBlockBottom:
            return &SkinPalette::gaugeBlockBottom;
    }
    // A pointer to no member, for a value that is none of the colours above; it must not be
    // applied to a palette.
    return nullptr;
}

}  // namespace

SkinOptions toSkinOptions(const format::ParsedOptions& parsed) {
    SkinOptions options;
    options.version = QString::fromStdString(parsed.version);
    for (std::size_t index = 0; index < parsed.colours.size(); ++index) {
        // The index is the SkinColour value, so `colours` has to follow the order of that enum. An
        // entry of 10, 20, 30 at GaugeTrough's index makes gaugeTrough QColor(10, 20, 30); an
        // empty entry leaves the default 75, 75, 75.
        if (const auto& rgb = parsed.colours[index]) {
            options.palette.*paletteMember(static_cast<SkinColour>(index)) =
                QColor(rgb->red, rgb->green, rgb->blue);
        }
    }
    return options;
}

SkinOptions parseSkinOptions(QByteArrayView text) {
    return toSkinOptions(withSkinErrors([&] { return format::parseSkinOptions(asBytes(text)); }));
}

}  // namespace zorivel::skin

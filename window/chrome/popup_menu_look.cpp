/*
 * Turns the palette into a QMenu style sheet and lays it over the skin's base style, which draws
 * what the sheet leaves out.
 */
#include "window/chrome/popup_menu_look.h"

#include <QMenu>

#include "window/chrome/base_style.h"

namespace zorivel::chrome {
namespace {

QString rgb(const QColor& colour) {
    return colour.name(QColor::HexRgb);
}

}  // namespace

QString popupMenuStyleSheet(const SkinPalette& palette) {
    // Divides the brightness by 1.7: white text at 255 turns into a grey of 150.
    const QColor greyedText = palette.titleText.darker(170);
    // The disabled rule must stay after the selected one: of two equally specific rules the later
    // wins, so a greyed item under the pointer gets no gradient.
    return QStringLiteral(
               "QMenu { background-color: %1; border: 1px solid %2; padding: 2px; color: %3; }"
               "QMenu::item { background-color: transparent; color: %3;"
               " padding: 3px 24px 3px 20px; }"
               "QMenu::item:selected { color: %4; background-color: qlineargradient("
               "x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 %5, stop: 1 %6); }"
               "QMenu::item:disabled { color: %7; background-color: transparent; }"
               "QMenu::separator { height: 1px; background-color: %2; margin: 3px 4px; }")
        .arg(rgb(palette.formBackground), rgb(palette.frameBorder), rgb(palette.titleText),
             rgb(palette.buttonHotText), rgb(palette.buttonHotTop), rgb(palette.buttonHotBottom),
             rgb(greyedText));
}

void drawPopupFromSkin(QMenu* menu, const SkinPalette& palette) {
    useSkinBaseStyle(menu);
    menu->setStyleSheet(popupMenuStyleSheet(palette));
}

}  // namespace zorivel::chrome

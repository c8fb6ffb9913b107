#pragma once

#include <QString>

#include "window/skin/skin_palette.h"

class QMenu;

namespace zorivel::chrome {

using skin::SkinPalette;

// The style sheet of every popup menu the window opens (the system menu, the
// box's menu): the window's grey under white text, the frame's border
// around, and the button's hot gradient under the item the pointer or the
// keys are on; items that do nothing greyed.
QString popupMenuStyleSheet(const SkinPalette& palette);

// Draws `menu` from the skin, in the window's font, the same under every
// desktop style and theme.
void drawPopupFromSkin(QMenu* menu, const SkinPalette& palette);

}  // namespace zorivel::chrome

#pragma once

#include <QString>

#include "window/skin/skin_palette.h"

class QTextEdit;

namespace zorivel::skin {

// The style sheet of the box's light grey scroll bar.
QString scrollBarStyleSheet(const SkinPalette& palette);

// Background and default text colour of the box, and its scroll bar. The
// colours of text already given its own colour are left alone.
void applyEditSkin(QTextEdit* edit, const SkinPalette& palette);

}  // namespace zorivel::skin

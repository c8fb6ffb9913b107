#pragma once

#include <QString>

#include "window/skin/skin_palette.h"

class QTextEdit;

namespace zorivel::skin {

// The style sheet of the box's light grey scroll bar.
QString scrollBarStyleSheet(const SkinPalette& palette);

// The style sheet of the box's own frame: one line of the skin's colour, the
// same with and without the focus (the caret is the box's focus cue).
QString editFrameStyleSheet(const SkinPalette& palette);

// Background, default text and selection colours of the box, its frame, its
// scroll bar and its context menu, all the skin's whatever the desktop's
// style. The colours of text already given its own colour are left alone.
void applyEditSkin(QTextEdit* edit, const SkinPalette& palette);

}  // namespace zorivel::skin

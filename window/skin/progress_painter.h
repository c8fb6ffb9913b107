#pragma once

#include <QRect>

#include "window/skin/skin_palette.h"

class QPainter;

namespace zorivel::skin {

// The skinned progress bar: the dark trough over the whole bar and the first
// `filledBlocks` blocks in the blue gradient.
void paintProgressBar(QPainter& painter, const QRect& bar, const SkinPalette& palette,
                      int filledBlocks);

}  // namespace zorivel::skin

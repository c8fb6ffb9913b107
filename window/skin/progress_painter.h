#pragma once

#include <QRect>
#include <Qt>

#include "window/skin/skin_palette.h"

class QPainter;

namespace zorivel::skin {

// The skinned progress bar: the dark trough over the whole bar and the first
// `filledBlocks` blocks in the blue gradient, from the left, or from the
// right in a right-to-left window, which mirrors as a whole.
void paintProgressBar(QPainter& painter, const QRect& bar, const SkinPalette& palette,
                      int filledBlocks, Qt::LayoutDirection direction = Qt::LeftToRight);

}  // namespace zorivel::skin

#include "window/skin/progress_painter.h"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>

#include "window/skin/block_count.h"

namespace zorivel::skin {

void paintProgressBar(QPainter& painter, const QRect& bar, const SkinPalette& palette,
                      int filledBlocks) {
    painter.fillRect(bar, palette.gaugeTrough);
    const int blocks = std::min(filledBlocks, blockSlotCount(bar.width()));
    if (blocks <= 0) {
        return;
    }
    const QRect first = blockRect(bar, 0);
    QLinearGradient gradient(0, first.top(), 0, first.bottom() + 1);
    gradient.setColorAt(0, palette.gaugeBlockTop);
    gradient.setColorAt(1, palette.gaugeBlockBottom);
    for (int i = 0; i < blocks; ++i) {
        painter.fillRect(blockRect(bar, i), gradient);
    }
}

}  // namespace zorivel::skin

#include "window/skin/progress_painter.h"

#include <QLinearGradient>
#include <QPainter>
#include <QTransform>
#include <algorithm>

#include "window/skin/block_count.h"

namespace zorivel::skin {

namespace {

void paintInPixels(QPainter& painter, const QRect& trough, const BlockRow& row, int blocks,
                   bool fromTheRight, const SkinPalette& palette) {
    painter.fillRect(trough, palette.gaugeTrough);
    if (blocks <= 0) {
        return;
    }
    QLinearGradient gradient(0, row.first.top(), 0, row.first.bottom() + 1);
    gradient.setColorAt(0, palette.gaugeBlockTop);
    gradient.setColorAt(1, palette.gaugeBlockBottom);
    // From the right, the picture from the left mirrored across the trough
    // (the row may stand a pixel off centre, so the slots counted the other
    // way would not do).
    for (int i = 0; i < blocks; ++i) {
        QRect block = row.block(i);
        if (fromTheRight) {
            block.moveLeft(trough.left() + trough.right() - block.right());
        }
        painter.fillRect(block, gradient);
    }
}

}  // namespace

void paintProgressBar(QPainter& painter, const QRect& bar, const SkinPalette& palette,
                      int filledBlocks, Qt::LayoutDirection direction) {
    const int slotCount = blockSlotCount(bar.width());
    const bool fromTheRight = direction == Qt::RightToLeft;
    const int blocks = std::min(filledBlocks, slotCount);
    const QTransform toDevice = painter.deviceTransform();
    if (toDevice.type() > QTransform::TxScale || toDevice.m11() <= 0 || toDevice.m22() <= 0) {
        // Turned or mirrored: no pixel grid to keep to.
        paintInPixels(painter, bar, deviceBlockRow(bar, slotCount, 1.0), blocks,
                      fromTheRight, palette);
        return;
    }
    // At a fractional scale the bar's pixels do not fall on whole device
    // pixels, and blocks drawn in them come out one device pixel wider or
    // narrower by turns. So the bar is drawn in device pixels: the trough on
    // the device pixels the bar covers, the blocks in whole pixels inside.
    const QRectF exact = toDevice.mapRect(QRectF(bar));
    const QRect trough(QPoint(qRound(exact.left()), qRound(exact.top())),
                       QPoint(qRound(exact.right()) - 1, qRound(exact.bottom()) - 1));
    painter.save();
    painter.setWorldTransform(toDevice.inverted() * painter.worldTransform());
    paintInPixels(painter, trough, deviceBlockRow(trough, slotCount, toDevice.m11()), blocks,
                  fromTheRight, palette);
    painter.restore();
}

}  // namespace zorivel::skin

#pragma once

#include <QRect>

namespace zorivel::skin {

// The progress bar shows its position as a row of equal blocks from the left
// (from the right in a right-to-left window).
struct BlockGeometry {
    static constexpr int kBlockWidth = 5;
    static constexpr int kGap = 2;
    static constexpr int kPadX = 2;  // least trough left and right of the row
    static constexpr int kPadY = 1;  // trough above and below the blocks
};

// How many blocks fit in a bar this wide: 38 for the window's 273-pixel bar.
int blockSlotCount(int barWidth);

// slotCount × (position − minimum) ÷ (maximum − minimum), rounded to the nearest
// whole number with halves to even; the position is first held within the
// range. An empty range (maximum not above minimum) fills no block.
int filledBlockCount(int slotCount, int minimum, int maximum, int position);

// The row of blocks in whole pixels of a device with `ratio` device pixels
// to the bar's pixel: every block is `first`'s size, each `pitch` pixels
// right of the one before.
struct BlockRow {
    QRect first;
    int pitch = 0;

    QRect block(int index) const { return first.translated(index * pitch, 0); }
};

// The row of `slotCount` blocks inside `trough`, in device pixels. The block
// and gap keep their proportion as nearly as whole pixels allow, and all
// blocks share one width and all gaps one width, whatever the ratio; the row
// is centred. At whole ratios block and gap are exactly scaled.
BlockRow deviceBlockRow(const QRect& trough, int slotCount, double ratio);

// Where block `index` (from 0) stands inside `bar` at one device pixel per
// pixel. The row is centred, so the trough left over shows evenly at both
// ends.
QRect blockRect(const QRect& bar, int index);

}  // namespace zorivel::skin

#include "window/skin/block_count.h"

#include <algorithm>
#include <cstdint>

namespace zorivel::skin {

int blockSlotCount(int barWidth) {
    const int room = barWidth - 2 * BlockGeometry::kPadX + BlockGeometry::kGap;
    return std::max(0, room / (BlockGeometry::kBlockWidth + BlockGeometry::kGap));
}

int filledBlockCount(int slotCount, int minimum, int maximum, int position) {
    if (maximum <= minimum || slotCount <= 0) {
        return 0;
    }
    // 64-bit, because slotCount × span overflows 32 bits for large downloads.
    const std::int64_t span = std::int64_t{maximum} - minimum;
    const std::int64_t offset = std::clamp<std::int64_t>(std::int64_t{position} - minimum, 0, span);
    const std::int64_t scaled = std::int64_t{slotCount} * offset;
    std::int64_t blocks = scaled / span;
    const std::int64_t twiceRest = 2 * (scaled % span);
    if (twiceRest > span || (twiceRest == span && blocks % 2 != 0)) {
        ++blocks;
    }
    return static_cast<int>(blocks);
}

QRect blockRect(const QRect& bar, int index) {
    constexpr int pitch = BlockGeometry::kBlockWidth + BlockGeometry::kGap;
    const int slotCount = blockSlotCount(bar.width());
    const int rowWidth = std::max(0, slotCount * pitch - BlockGeometry::kGap);
    const int left = bar.left() + (bar.width() - rowWidth) / 2;
    return QRect(left + index * pitch, bar.top() + BlockGeometry::kPadY, BlockGeometry::kBlockWidth,
                 std::max(0, bar.height() - 2 * BlockGeometry::kPadY));
}

}  // namespace zorivel::skin

#include "window/skin/block_count.h"

#include <algorithm>
#include <cmath>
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

BlockRow deviceBlockRow(const QRect& trough, int slotCount, double ratio) {
    if (slotCount <= 0) {
        return {};
    }
    constexpr int pitch = BlockGeometry::kBlockWidth + BlockGeometry::kGap;
    const auto gapFor = [](int pitchPixels) {
        const auto gap =
            std::lround(static_cast<double>(pitchPixels) * BlockGeometry::kGap / pitch);
        return std::clamp(static_cast<int>(gap), 1, std::max(1, pitchPixels - 1));
    };
    // Rounding each block on its own would give some blocks a pixel more
    // than others; one pitch for all keeps the row even. The pitch is the
    // nearest whole number of device pixels, less where the row would not
    // fit with a pixel of trough at each end.
    int pitchPixels = std::max(2, static_cast<int>(std::lround(pitch * ratio)));
    const int room = std::max(0, trough.width() - 2);
    while (pitchPixels > 2 && slotCount * pitchPixels - gapFor(pitchPixels) > room) {
        --pitchPixels;
    }
    const int gap = gapFor(pitchPixels);
    const int rowWidth = slotCount * pitchPixels - gap;
    const int padY = std::max(1, static_cast<int>(std::lround(BlockGeometry::kPadY * ratio)));
    BlockRow row;
    row.pitch = pitchPixels;
    row.first = QRect(trough.left() + (trough.width() - rowWidth) / 2, trough.top() + padY,
                      pitchPixels - gap, std::max(0, trough.height() - 2 * padY));
    return row;
}

QRect blockRect(const QRect& bar, int index) {
    return deviceBlockRow(bar, blockSlotCount(bar.width()), 1.0).block(index);
}

}  // namespace zorivel::skin

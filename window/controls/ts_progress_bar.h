#pragma once

#include <QWidget>
#include <cstdint>
#include <optional>

#include "window/skin/skin_palette.h"
#include "window/skin/skinned_control.h"

namespace zorivel::controls {

// The thin download bar. Its minimum is always 0; range and position are
// 32-bit, and the position is always held within the range. Under a skin it
// shows the position in whole blocks and repaints only when their number
// changes.
class TsProgressBar : public QWidget, public zorivel::skin::SkinnedControl {
    Q_OBJECT
    Q_PROPERTY(int max READ max WRITE setMax NOTIFY maxChanged)
    Q_PROPERTY(int position READ position WRITE setPosition NOTIFY positionChanged)

public:
    explicit TsProgressBar(QWidget* parent = nullptr);

    std::int32_t min() const { return 0; }
    std::int32_t max() const { return max_; }
    std::int32_t position() const { return position_; }

    // The range becomes 0 to maximum. A negative maximum is refused with
    // std::runtime_error and leaves the range as it was.
    void setMax(std::int32_t maximum);
    // Takes any value; one outside the range is held at its nearer end.
    void setPosition(std::int32_t position);

    void applySkin(const zorivel::skin::SkinPalette& palette) override;
    // How many blocks the skinned bar shows; 0 without a skin.
    int filledBlocks() const;

signals:
    void maxChanged(std::int32_t maximum);
    // Also when a change of range moves the position.
    void positionChanged(std::int32_t position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Repaints when the picture changes: any change of range or position in
    // the plain look, a change of the block count under the skin.
    void updateIfChanged(int blocksBefore);

    std::optional<zorivel::skin::SkinPalette> skin_;
    std::int32_t max_ = 100;
    std::int32_t position_ = 0;
};

}  // namespace zorivel::controls

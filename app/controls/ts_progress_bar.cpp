/*
 * Draws a flat progress bar as two filled rectangles and holds its position between min() and the
 * maximum, emitting signals on real changes only.
 */
#include "app/controls/ts_progress_bar.h"

#include <QPainter>
#include <algorithm>
#include <stdexcept>
#include <string>

TsProgressBar::TsProgressBar(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
}

void TsProgressBar::setMax(std::int32_t maximum) {
    if (maximum == max_) {
        return;
    }
    if (maximum < min()) {
        throw std::runtime_error(std::string(metaObject()->className()) + " property out of range");
    }
    max_ = maximum;
    // A lowered maximum pulls the position down: at 80, a new maximum of 50 leaves 50. Both fields
    // are set before either signal goes out.
    const std::int32_t held = std::clamp(position_, min(), max_);
    const bool positionMoved = held != position_;
    position_ = held;
    update();
    emit maxChanged(max_);
    if (positionMoved) {
        emit positionChanged(position_);
    }
}

void TsProgressBar::setPosition(std::int32_t position) {
    const std::int32_t held = std::clamp(position, min(), max_);
    if (held == position_) {
        return;
    }
    position_ = held;
    update();
    emit positionChanged(position_);
}

void TsProgressBar::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window).darker(115));
    if (max_ > 0) {
        // Multiplied in 64 bits, so width times position can't overflow: 281 pixels at 50 of 100
        // fill 140.
        const auto filled = static_cast<int>(static_cast<std::int64_t>(width()) * position_ / max_);
        painter.fillRect(0, 0, filled, height(), palette().color(QPalette::Highlight));
    }
}

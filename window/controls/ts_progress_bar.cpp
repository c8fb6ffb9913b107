/*
 * Keeps a position clamped into a range that starts at 0, and paints it as skin blocks or, without
 * a skin, as a plain proportional bar. Both setters note the block count, store the new values,
 * repaint if the picture changed and only then signal, so slots see the finished state. The
 * constructor hooks onto those signals to tell screen readers when the spoken percentage changes.
 */
#include "window/controls/ts_progress_bar.h"

#include <QAccessible>
#include <QEvent>
#include <QPainter>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include "window/controls/ts_progress_bar_accessible.h"
#include "window/skin/block_count.h"
#include "window/skin/progress_painter.h"

namespace zorivel::controls {

TsProgressBar::TsProgressBar(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    // Screen readers read the bar as a progress bar, and its value and its
    // text, the share loaded, as they change: once per whole percent, not
    // for every piece of the body.
    TsProgressBarAccessible::install();
    // Shared because the lambda is copied into two connections: both must compare with the same
    // last spoken text, or one would report a change from a stale one.
    auto spoken = std::make_shared<QString>(TsProgressBarAccessible::shareText(*this));
    const auto tellScreenReaders = [this, spoken] {
        QString share = TsProgressBarAccessible::shareText(*this);
        if (share == *spoken) {
            return;
        }
        QAccessibleTextUpdateEvent text(this, 0, *spoken, share);
        QAccessible::updateAccessibility(&text);
        QAccessibleValueChangeEvent value(this, position_);
        QAccessible::updateAccessibility(&value);
        *spoken = std::move(share);
    };
    connect(this, &TsProgressBar::positionChanged, this, tellScreenReaders);
    connect(this, &TsProgressBar::maxChanged, this, tellScreenReaders);
}

void TsProgressBar::setMax(std::int32_t maximum) {
    if (maximum == max_) {
        return;
    }
    if (maximum < min()) {
        // The class name users and logs know the bar by, without its namespace.
        throw std::runtime_error("TsProgressBar property out of range");
    }
    // Counted before the members change, since filledBlocks reads them.
    const int blocksBefore = filledBlocks();
    max_ = maximum;
    // Lowering the maximum can pull the position along: at 80 of 100, a new maximum of 50 holds it
    // at 50, and both signals go out, the range first.
    const std::int32_t held = std::clamp(position_, min(), max_);
    const bool positionMoved = held != position_;
    position_ = held;
    updateIfChanged(blocksBefore);
    emit maxChanged(max_);
    if (positionMoved) {
        emit positionChanged(position_);
    }
}

void TsProgressBar::setPosition(std::int32_t position) {
    // Compared after clamping, so 150 on a bar already at 100 of 100 signals nothing.
    const std::int32_t held = std::clamp(position, min(), max_);
    if (held == position_) {
        return;
    }
    const int blocksBefore = filledBlocks();
    position_ = held;
    updateIfChanged(blocksBefore);
    emit positionChanged(position_);
}

void TsProgressBar::applySkin(const zorivel::skin::SkinPalette& palette) {
    skin_ = palette;
    update();
}

int TsProgressBar::filledBlocks() const {
    if (!skin_) {
        return 0;
    }
    return zorivel::skin::filledBlockCount(zorivel::skin::blockSlotCount(width()), min(), max_,
                                           position_);
}

void TsProgressBar::updateIfChanged(int blocksBefore) {
    // Without a skin the count is 0 before and after, so comparing it would miss the change.
    if (!skin_ || filledBlocks() != blocksBefore) {
        update();
    }
}

void TsProgressBar::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LayoutDirectionChange) {
        update();
    }
    QWidget::changeEvent(event);
}

void TsProgressBar::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    if (skin_) {
        zorivel::skin::paintProgressBar(painter, rect(), *skin_, filledBlocks(), layoutDirection());
        return;
    }
    painter.fillRect(rect(), palette().color(QPalette::Window).darker(115));
    if (max_ > 0) {
        // The product needs 64 bits: a width of 300 at position 10,000,000 already gives
        // 3,000,000,000, beyond a 32-bit int.
        const auto filled = static_cast<int>(static_cast<std::int64_t>(width()) * position_ / max_);
        // From the side the window reads from, as the rest of it mirrors.
        const int left = isRightToLeft() ? width() - filled : 0;
        painter.fillRect(left, 0, filled, height(), palette().color(QPalette::Highlight));
    }
}

}  // namespace zorivel::controls

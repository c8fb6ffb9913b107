/*
 * Moves a level to its target by letting an animation count steps and turning the floored count
 * into a level. fadeTo() sets up a run, the animation's signals drive setLevel(), and listeners
 * hear only of real changes.
 */
#include "window/skin/button_fade.h"

#include <algorithm>
#include <cmath>

namespace zorivel::skin {

StepFade::StepFade(QObject* parent) : QObject(parent) {
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const double stepsDone = std::floor(value.toDouble());
        const double direction = target_ >= from_ ? 1.0 : -1.0;
        const double level = from_ + direction * stepsDone * stepSize_;
        setLevel(direction > 0 ? std::min(level, target_) : std::max(level, target_));
    });
    connect(&animation_, &QVariantAnimation::finished, this, [this] { setLevel(target_); });
}

void StepFade::fadeTo(double target, int steps) {
    target = std::clamp(target, 0.0, 1.0);
    if (target == target_ && (isRunning() || level_ == target)) {
        return;
    }
    animation_.stop();
    target_ = target;
    from_ = level_;
    if (steps <= 0) {
        setLevel(target);
        return;
    }
    stepSize_ = 1.0 / steps;
    // With 20 steps and a level of 0.35, a fade to 0 has 7 steps left and lasts 70 ms. The tiny
    // subtraction keeps a rounding error just above 7 from adding an eighth.
    const int stepsLeft =
        static_cast<int>(std::ceil(std::abs(target - level_) / stepSize_ - 1e-9));
    if (stepsLeft <= 0) {
        setLevel(target);
        return;
    }
    animation_.setStartValue(0.0);
    animation_.setEndValue(static_cast<double>(stepsLeft));
    animation_.setDuration(stepsLeft * kStepMs);
    animation_.start();
}

void StepFade::setLevel(double level) {
    if (level == level_) {
        return;
    }
    level_ = level;
    emit levelChanged(level);
}

}  // namespace zorivel::skin

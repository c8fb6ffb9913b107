#include "window/skin/button_fade.h"

#include <algorithm>
#include <cmath>

namespace zorivel::skin {

StepFade::StepFade(QObject* parent) : QObject(parent) {
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const double stepsDone = std::floor(value.toDouble());
        const double direction = m_target >= m_from ? 1.0 : -1.0;
        const double level = m_from + direction * stepsDone * m_stepSize;
        setLevel(direction > 0 ? std::min(level, m_target) : std::max(level, m_target));
    });
    connect(&m_animation, &QVariantAnimation::finished, this, [this] { setLevel(m_target); });
}

void StepFade::fadeTo(double target, int steps) {
    target = std::clamp(target, 0.0, 1.0);
    if (target == m_target && (isRunning() || m_level == target)) {
        return;
    }
    m_animation.stop();
    m_target = target;
    m_from = m_level;
    if (steps <= 0) {
        setLevel(target);
        return;
    }
    m_stepSize = 1.0 / steps;
    const int stepsLeft =
        static_cast<int>(std::ceil(std::abs(target - m_level) / m_stepSize - 1e-9));
    if (stepsLeft <= 0) {
        setLevel(target);
        return;
    }
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(static_cast<double>(stepsLeft));
    m_animation.setDuration(stepsLeft * kStepMs);
    m_animation.start();
}

void StepFade::setLevel(double level) {
    if (level == m_level) {
        return;
    }
    m_level = level;
    emit levelChanged(level);
}

}  // namespace zorivel::skin

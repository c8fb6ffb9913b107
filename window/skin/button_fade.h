#pragma once

#include <QObject>
#include <QVariantAnimation>

namespace zorivel::skin {

// A level from 0 to 1 that moves in whole steps of 1/steps, one step every
// 10 ms, towards a target. The button's cross-fade runs on two of these.
class StepFade : public QObject {
    Q_OBJECT
public:
    static constexpr int kStepMs = 10;

    explicit StepFade(QObject* parent = nullptr);

    double level() const { return m_level; }
    double target() const { return m_target; }
    bool isRunning() const { return m_animation.state() == QAbstractAnimation::Running; }

    // A full fade takes `steps` steps; a fade that starts part-way takes the
    // steps that are left. Turning back mid-fade starts from the level reached.
    void fadeTo(double target, int steps);

signals:
    void levelChanged(double level);

private:
    void setLevel(double level);

    QVariantAnimation m_animation;
    double m_level = 0;
    double m_target = 0;
    double m_from = 0;
    double m_stepSize = 1;
};

}  // namespace zorivel::skin

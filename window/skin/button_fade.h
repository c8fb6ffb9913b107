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

    double level() const { return level_; }
    double target() const { return target_; }
    bool isRunning() const { return animation_.state() == QAbstractAnimation::Running; }

    // A full fade takes `steps` steps; a fade that starts part-way takes the
    // steps that are left. Turning back mid-fade starts from the level reached.
    void fadeTo(double target, int steps);

signals:
    void levelChanged(double level);

private:
    void setLevel(double level);

    QVariantAnimation animation_;
    double level_ = 0;
    double target_ = 0;
    double from_ = 0;
    double stepSize_ = 1;
};

}  // namespace zorivel::skin

#pragma once

#include <QObject>

#include "window/skin/button_fade.h"
#include "window/skin/skin_palette.h"

class QAbstractButton;

namespace zorivel::skin {

// Draws a push button from the skin in place of its own drawing and runs its
// cross-fade: towards the hot picture while the mouse is over it, towards the
// pressed picture while it is down. Only the drawing changes; clicks, keys and
// focus stay the button's own.
class ButtonSkinner : public QObject {
    Q_OBJECT
public:
    static constexpr int kHoverSteps = 20;
    static constexpr int kPressSteps = 10;

    // Becomes a child of `button` and lives as long as it.
    ButtonSkinner(QAbstractButton* button, const SkinPalette& palette);

    const StepFade& hoverFade() const { return hover_; }
    const StepFade& pressFade() const { return press_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followDownState();
    void paint();

    QAbstractButton* button_;
    SkinPalette palette_;
    StepFade hover_;
    StepFade press_;
};

}  // namespace zorivel::skin

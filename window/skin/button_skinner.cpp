/*
 * Takes over a button's painting through an event filter. Enter and Leave drive the hover fade,
 * the button's pressed and released signals drive the press fade, and each new level asks for an
 * update, which returns here as a Paint event. All other events go on to the button.
 */
#include "window/skin/button_skinner.h"

#include <QAbstractButton>
#include <QEvent>
#include <QPainter>

#include "window/skin/button_painter.h"
#include "window/chrome/focus_cues.h"

namespace zorivel::skin {

ButtonSkinner::ButtonSkinner(QAbstractButton* button, const SkinPalette& palette)
    : QObject(button), button_(button), palette_(palette) {
    connect(&hover_, &StepFade::levelChanged, button, qOverload<>(&QWidget::update));
    connect(&press_, &StepFade::levelChanged, button, qOverload<>(&QWidget::update));
    // A button can also go down and up by keyboard or by the mouse leaving it
    // while held, so the pressed fade follows isDown() rather than the mouse.
    connect(button, &QAbstractButton::pressed, this, &ButtonSkinner::followDownState);
    connect(button, &QAbstractButton::released, this, &ButtonSkinner::followDownState);
    button->setAttribute(Qt::WA_Hover);
    button->installEventFilter(this);
    if (button->underMouse()) {
        // Zero steps jump straight to hot, as a mouse already over the button brings no Enter
        // event.
        hover_.fadeTo(1, 0);
    }
    button->update();
}

bool ButtonSkinner::eventFilter(QObject* watched, QEvent* event) {
    if (watched != button_) {
        return false;
    }
    switch (event->type()) {
        case QEvent::Enter:
            hover_.fadeTo(1, kHoverSteps);
            break;
        case QEvent::Leave:
            hover_.fadeTo(0, kHoverSteps);
            break;
        case QEvent::Paint:
            // QAbstractButton::setDown() emits neither pressed nor released, so the down state is
            // also checked at each paint.
            followDownState();
            paint();
            // Returning true keeps the event from the button, whose own drawing would otherwise
            // cover this one.
            return true;
        default:
            break;
    }
    return false;
}

void ButtonSkinner::followDownState() {
    const double wanted = button_->isDown() ? 1 : 0;
    if (press_.target() != wanted) {
        press_.fadeTo(wanted, kPressSteps);
    }
}

void ButtonSkinner::paint() {
    QPainter painter(button_);
    const ButtonFaceState state{hover_.level(), press_.level(),
                                button_->hasFocus() && chrome::FocusCues::shown(button_),
                                button_->isEnabled()};
    paintButtonFace(painter, button_->rect(), palette_, state, button_->text(), button_->font());
}

}  // namespace zorivel::skin

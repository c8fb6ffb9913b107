#include "window/skin/button_skinner.h"

#include <QAbstractButton>
#include <QEvent>
#include <QPainter>

#include "window/skin/button_painter.h"

namespace zorivel::skin {

ButtonSkinner::ButtonSkinner(QAbstractButton* button, const SkinPalette& palette)
    : QObject(button), m_button(button), m_palette(palette) {
    connect(&m_hover, &StepFade::levelChanged, button, qOverload<>(&QWidget::update));
    connect(&m_press, &StepFade::levelChanged, button, qOverload<>(&QWidget::update));
    // A button can also go down and up by keyboard or by the mouse leaving it
    // while held, so the pressed fade follows isDown() rather than the mouse.
    connect(button, &QAbstractButton::pressed, this, &ButtonSkinner::followDownState);
    connect(button, &QAbstractButton::released, this, &ButtonSkinner::followDownState);
    button->setAttribute(Qt::WA_Hover);
    button->installEventFilter(this);
    if (button->underMouse()) {
        m_hover.fadeTo(1, 0);
    }
    button->update();
}

bool ButtonSkinner::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_button) {
        return false;
    }
    switch (event->type()) {
        case QEvent::Enter:
            m_hover.fadeTo(1, kHoverSteps);
            break;
        case QEvent::Leave:
            m_hover.fadeTo(0, kHoverSteps);
            break;
        case QEvent::Paint:
            followDownState();
            paint();
            return true;
        default:
            break;
    }
    return false;
}

void ButtonSkinner::followDownState() {
    const double wanted = m_button->isDown() ? 1 : 0;
    if (m_press.target() != wanted) {
        m_press.fadeTo(wanted, kPressSteps);
    }
}

void ButtonSkinner::paint() {
    QPainter painter(m_button);
    const ButtonFaceState state{m_hover.level(), m_press.level(), m_button->hasFocus(),
                                m_button->isEnabled()};
    paintButtonFace(painter, m_button->rect(), m_palette, state, m_button->text(),
                    m_button->font());
}

}  // namespace zorivel::skin

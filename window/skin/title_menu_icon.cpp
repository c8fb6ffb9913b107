/*
 * An invisible button on the title bar: it paints nothing, takes no focus and lets mouse events
 * through, yet carries an accessible name.
 */
#include "window/skin/title_menu_icon.h"

namespace zorivel::skin {

TitleMenuIcon::TitleMenuIcon(QWidget* titleBar) : QAbstractButton(titleBar) {
    setObjectName(QStringLiteral("skinSystemMenuIcon"));
    setAccessibleName(QStringLiteral("Системное меню"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TitleMenuIcon::paintEvent(QPaintEvent* /*event*/) {}

}  // namespace zorivel::skin

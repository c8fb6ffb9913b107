/*
 * Keeps the button in the accessibility tree while focus and pointer input are switched off.
 */
#include "window/chrome/title_menu_icon.h"

namespace zorivel::chrome {

TitleMenuIcon::TitleMenuIcon(QWidget* titleBar) : QAbstractButton(titleBar) {
    setObjectName(QStringLiteral("skinSystemMenuIcon"));
    setAccessibleName(QStringLiteral("Системное меню"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Needed though empty: QAbstractButton leaves paintEvent pure virtual.
void TitleMenuIcon::paintEvent(QPaintEvent* /*event*/) {}

}  // namespace zorivel::chrome

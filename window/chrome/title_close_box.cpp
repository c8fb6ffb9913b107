/*
 * Paints the close cross, over a hot background while pointed at or held down; the click itself is
 * QAbstractButton's, for the owner to connect.
 */
#include "window/chrome/title_close_box.h"

#include <QPainter>

namespace zorivel::chrome {

TitleCloseBox::TitleCloseBox(const SkinPalette& palette, QWidget* parent)
    : QAbstractButton(parent), palette_(palette) {
    setObjectName(QStringLiteral("skinCloseBox"));
    // A click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    // Repaints on enter and leave, or the hot background would lag behind the pointer.
    setAttribute(Qt::WA_Hover);
    // The window speaks Russian, its close box too.
    setToolTip(QStringLiteral("Закрыть"));
    setAccessibleName(QStringLiteral("Закрыть"));
    setFixedSize(kSize, kSize);
}

void TitleCloseBox::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    if (underMouse() || isDown()) {
        painter.fillRect(rect(),
                         isDown() ? palette_.closeBoxHot.darker(120) : palette_.closeBoxHot);
    }
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette_.titleText, 1.6);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // The inset is fixed: a side of 16 leaves a cross of 6, and kSize must stay above 10.
    const QRectF cross = QRectF(rect()).adjusted(5, 5, -5, -5);
    painter.drawLine(cross.topLeft(), cross.bottomRight());
    painter.drawLine(cross.topRight(), cross.bottomLeft());
}

}  // namespace zorivel::chrome

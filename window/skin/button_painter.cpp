/*
 * Paints a button as layers: the normal picture first, then the hot and pressed ones at an opacity
 * equal to their fade levels, then the border and focus line at full opacity. One helper draws
 * gradient and caption together, so captions cross-fade along with their backgrounds. The
 * painter's state is saved first and restored at the end.
 */
#include "window/skin/button_painter.h"

#include <QLinearGradient>
#include <QPainter>

namespace zorivel::skin {
namespace {

void paintPicture(QPainter& painter, const QRect& rect, const QColor& top, const QColor& bottom,
                  const QColor& textColour, const QString& text) {
    // QRect::bottom() is the last row inside, so one is added to reach the edge: with top 0 and
    // height 20 the gradient runs from 0 to 20.
    QLinearGradient gradient(0, rect.top(), 0, rect.bottom() + 1);
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    painter.fillRect(rect, gradient);
    painter.setPen(textColour);
    painter.drawText(rect, Qt::AlignCenter | Qt::TextShowMnemonic, text);
}

}  // namespace

void paintButtonFace(QPainter& painter, const QRect& rect, const SkinPalette& palette,
                     const ButtonFaceState& state, const QString& text, const QFont& font) {
    painter.save();
    painter.setFont(font);
    const QRect inside = rect.adjusted(1, 1, -1, -1);
    const QColor normalText =
        state.enabled ? palette.buttonNormalText : palette.buttonNormalText.darker(160);
    paintPicture(painter, inside, palette.buttonNormalTop, palette.buttonNormalBottom, normalText,
                 text);
    if (state.hot > 0) {
        painter.setOpacity(state.hot);
        paintPicture(painter, inside, palette.buttonHotTop, palette.buttonHotBottom,
                     palette.buttonHotText, text);
    }
    if (state.down > 0) {
        painter.setOpacity(state.down);
        paintPicture(painter, inside, palette.buttonHotBottom, palette.buttonHotTop,
                     palette.buttonHotText, text);
    }
    painter.setOpacity(1);
    painter.setPen(palette.buttonBorder);
    // A one-pixel outline covers one pixel more than the width and height it is given, so a
    // 75-pixel button needs 74 here.
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    if (state.focused) {
        // A quiet dotted line inside the edge, in the caption's colour of the
        // picture most shown.
        QPen focusPen(state.hot + state.down > 0.5 ? palette.buttonHotText : normalText);
        focusPen.setStyle(Qt::DotLine);
        painter.setPen(focusPen);
        painter.drawRect(rect.adjusted(3, 3, -4, -4));
    }
    painter.restore();
}

}  // namespace zorivel::skin

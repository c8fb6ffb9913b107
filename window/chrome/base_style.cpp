#include "window/chrome/base_style.h"

#include <QApplication>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

namespace zorivel::chrome {

QStyle* skinBaseStyle() {
    // Made again if an application before this one took it away with it
    // (tests make one application after another).
    static QPointer<QStyle> style;
    if (style.isNull()) {
        style = QStyleFactory::create(QStringLiteral("Fusion"));
        style->setParent(qApp);
    }
    return style.data();
}

void useSkinBaseStyle(QWidget* widget) {
    widget->setStyle(skinBaseStyle());
}

}  // namespace zorivel::chrome

/*
 * Teaches Qt's accessibility to see a top-level widget holding a WindowFrame as a direct child as
 * a window, and drops an interface cached before that child was there, so that the factory is
 * asked afresh.
 */
#include "window/chrome/framed_window_accessible.h"

#include <QAccessibleWidget>
#include <QWidget>
#include <mutex>

#include "window/chrome/window_frame.h"

namespace zorivel::chrome {
namespace {

QAccessibleInterface* createForFramedWindow(const QString& className, QObject* object) {
    if (!object->isWidgetType() || className != QLatin1String(object->metaObject()->className())) {
        return nullptr;  // asked once, for the object's own class
    }
    auto* widget = static_cast<QWidget*>(object);
    if (widget->isWindow() &&
        widget->findChild<WindowFrame*>(QString(), Qt::FindDirectChildrenOnly) != nullptr) {
        return new QAccessibleWidget(widget, QAccessible::Window);
    }
    // Null declines the object, and Qt goes on to its other factories.
    return nullptr;
}

}  // namespace

namespace FramedWindowAccessible {

void install() {
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(createForFramedWindow); });
}

void refresh(QWidget* window) {
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(window);
    // An interface that already reads as a window is kept, so a repeated call changes nothing.
    if (made != nullptr && made->role() != QAccessible::Window) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
}

}  // namespace FramedWindowAccessible

}  // namespace zorivel::chrome

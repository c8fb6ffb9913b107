#include "window/chrome/focus_cues.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace zorivel::chrome {
namespace {

// The keys that move the focus or open the menus: the user is finding his
// way by keyboard. Typing text shows nothing.
bool isNavigationKey(int key) {
    switch (key) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Alt:
            return true;
        default:
            return false;
    }
}

}  // namespace

FocusCues* FocusCues::install(QWidget* window) {
    return new FocusCues(window);
}

FocusCues::FocusCues(QWidget* window) : QObject(window), window_(window) {
    setObjectName(QStringLiteral("skinFocusCues"));
    // Keys go to the focused widget, not to the window: only the
    // application sees them all.
    qApp->installEventFilter(this);
}

bool FocusCues::shown(const QWidget* widget) {
    const QWidget* window = widget->window();
    const auto* cues = window->findChild<FocusCues*>(QString(), Qt::FindDirectChildrenOnly);
    return cues == nullptr || cues->shown_;
}

bool FocusCues::eventFilter(QObject* watched, QEvent* event) {
    if (!shown_ && event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == window_ &&
        isNavigationKey(static_cast<QKeyEvent*>(event)->key())) {
        show();
    }
    return false;
}

void FocusCues::show() {
    shown_ = true;
    qApp->removeEventFilter(this);
    for (QWidget* widget : window_->findChildren<QWidget*>()) {
        widget->update();
    }
}

}  // namespace zorivel::chrome

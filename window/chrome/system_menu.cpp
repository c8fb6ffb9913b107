#include "window/chrome/system_menu.h"

#include <QAction>
#include <QKeyEvent>
#include <QKeySequence>

#include "window/chrome/popup_menu_look.h"

namespace zorivel::chrome {
namespace {

QAction* greyed(QMenu* menu, const QString& text) {
    QAction* action = menu->addAction(text);
    action->setEnabled(false);
    return action;
}

}  // namespace

SystemMenu::SystemMenu(const SkinPalette& palette, QWidget* window) : QMenu(window) {
    setObjectName(QStringLiteral("skinSystemMenu"));
    // What a screen reader says as the menu opens.
    setAccessibleName(QStringLiteral("Системное меню"));
    drawPopupFromSkin(this, palette);
    setFont(window->font());
    greyed(this, QStringLiteral("&Восстановить"));
    move_ = addAction(QStringLiteral("&Переместить"));
    greyed(this, QStringLiteral("&Размер"));
    greyed(this, QStringLiteral("&Свернуть"));
    greyed(this, QStringLiteral("Р&азвернуть"));
    addSeparator();
    close_ = addAction(QStringLiteral("&Закрыть"));
    // Shown beside the item and read out by screen readers; the key itself is
    // answered by the window's own Alt+F4, and while the menu is open by the
    // menu (a shortcut of an action in a menu of its own never fires).
    close_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
    close_->setShortcutContext(Qt::WidgetShortcut);
    connect(move_, &QAction::triggered, this, &SystemMenu::moveRequested);
    connect(close_, &QAction::triggered, window, &QWidget::close);
}

void SystemMenu::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F4 && event->modifiers() == Qt::AltModifier) {
        hide();
        close_->trigger();
        return;
    }
    QMenu::keyPressEvent(event);
}

}  // namespace zorivel::chrome

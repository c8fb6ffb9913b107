#include "window/skin/system_menu.h"

#include <QAction>
#include <QKeyEvent>
#include <QKeySequence>

namespace zorivel::skin {
namespace {

QString rgb(const QColor& colour) {
    return colour.name(QColor::HexRgb);
}

QAction* greyed(QMenu* menu, const QString& text) {
    QAction* action = menu->addAction(text);
    action->setEnabled(false);
    return action;
}

}  // namespace

QString SystemMenu::styleSheetFor(const SkinPalette& palette) {
    // The frame's colours: the window's grey under white text, the frame's
    // border around, and the button's hot gradient under the item the
    // pointer or the keys are on.
    const QColor greyedText = palette.titleText.darker(170);
    return QStringLiteral(
               "QMenu { background-color: %1; border: 1px solid %2; padding: 2px; color: %3; }"
               "QMenu::item { background-color: transparent; color: %3;"
               " padding: 3px 24px 3px 20px; }"
               "QMenu::item:selected { color: %4; background-color: qlineargradient("
               "x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 %5, stop: 1 %6); }"
               "QMenu::item:disabled { color: %7; background-color: transparent; }"
               "QMenu::separator { height: 1px; background-color: %2; margin: 3px 4px; }")
        .arg(rgb(palette.formBackground), rgb(palette.frameBorder), rgb(palette.titleText),
             rgb(palette.buttonHotText), rgb(palette.buttonHotTop), rgb(palette.buttonHotBottom),
             rgb(greyedText));
}

SystemMenu::SystemMenu(const SkinPalette& palette, QWidget* window) : QMenu(window) {
    setObjectName(QStringLiteral("skinSystemMenu"));
    setStyleSheet(styleSheetFor(palette));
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

}  // namespace zorivel::skin

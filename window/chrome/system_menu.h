#pragma once

#include <QMenu>

#include "window/skin/skin_palette.h"

class QAction;

namespace zorivel::chrome {

using skin::SkinPalette;

// The window's system menu, drawn from the skin: Восстановить, Переместить,
// Размер, Свернуть, Развернуть, a separator and Закрыть (Alt+F4). The window
// can neither be resized nor maximised and has no minimise box, so only
// Переместить and Закрыть can be chosen; the others stand greyed, as on the
// desktop the window's look comes from.
class SystemMenu : public QMenu {
    Q_OBJECT
public:
    // A child of `window`, so that on Wayland it opens as a popup of it.
    SystemMenu(const SkinPalette& palette, QWidget* window);

    QAction* moveAction() const { return move_; }
    QAction* closeAction() const { return close_; }

signals:
    // Переместить was chosen.
    void moveRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QAction* move_;
    QAction* close_;
};

}  // namespace zorivel::chrome

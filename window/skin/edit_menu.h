#pragma once

#include <QObject>

#include "window/skin/skin_palette.h"

class QMenu;
class QPoint;
class QTextEdit;

namespace zorivel::skin {

// The box's context menu, in place of Qt's own English one: drawn from the
// skin like the system menu and in the window's language, with the items of
// the desktop's edit boxes, each greyed where it would do nothing: Отменить,
// Вырезать, Копировать, Вставить, Удалить, Выделить всё. The box keeps a menu
// (the desktop the window's look comes from has none on this kind of box)
// because the user may type into it, and on Linux a right click is where a
// user looks for Paste.
class EditMenu : public QObject {
    Q_OBJECT
public:
    // Becomes a child of `edit`; opens on a right click, the Menu key and
    // Shift+F10.
    static EditMenu* install(QTextEdit* edit, const SkinPalette& palette);

    // The menu for the box as it stands now, not yet shown; it deletes
    // itself once closed.
    QMenu* makeMenu() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    EditMenu(QTextEdit* edit, const SkinPalette& palette);
    void openAt(const QPoint& global) const;

    QTextEdit* edit_;
    SkinPalette palette_;
};

}  // namespace zorivel::skin

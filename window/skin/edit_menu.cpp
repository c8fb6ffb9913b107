/*
 * Gives a text box a context menu coloured from the skin in place of Qt's own. An event filter on
 * the box and its viewport catches context-menu events, chooses the screen position by what caused
 * the request, and opens a menu built for the state the box is in at that moment. The filter
 * object and each menu are children of the box, so they cannot outlive it.
 */
#include "window/skin/edit_menu.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include "window/chrome/popup_menu_look.h"

namespace zorivel::skin {
namespace {

// Whether everything in the box is selected already (an empty box counts):
// then Выделить всё would do nothing.
bool allSelected(const QTextEdit& edit) {
    const QTextCursor cursor = edit.textCursor();
    // Qt counts the paragraph separator that ends a document, so the last cursor position is one
    // less: "abc" counts 4 and end is 3. An empty box counts 1, and the cursor at 0 then matches
    // both ends.
    const int end = edit.document()->characterCount() - 1;
    return cursor.selectionStart() == 0 && cursor.selectionEnd() == end;
}

}  // namespace

EditMenu* EditMenu::install(QTextEdit* edit, const SkinPalette& palette) {
    return new EditMenu(edit, palette);
}

EditMenu::EditMenu(QTextEdit* edit, const SkinPalette& palette)
    : QObject(edit), edit_(edit), palette_(palette) {
    setObjectName(QStringLiteral("skinEditMenu"));
    // A right click reaches the viewport, the Menu key the box itself.
    edit->installEventFilter(this);
    edit->viewport()->installEventFilter(this);
}

QMenu* EditMenu::makeMenu() const {
    auto* menu = new QMenu(edit_);
    menu->setObjectName(QStringLiteral("skinEditPopup"));
    // openAt keeps no pointer to the menu, so closing it has to free it; otherwise each right
    // click would leave one more child on the box.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    chrome::drawPopupFromSkin(menu, palette_);
    menu->setFont(edit_->window()->font());

    const bool writable = !edit_->isReadOnly();
    const bool selection = edit_->textCursor().hasSelection();
    QTextEdit* edit = edit_;
    const auto add = [&](const QString& text, bool enabled, auto&& action) {
        QAction* item = menu->addAction(text);
        item->setEnabled(enabled);
        // With the box as context object, Qt drops the connection when the box is destroyed, so no
        // action runs on a dead pointer.
        QObject::connect(item, &QAction::triggered, edit, action);
    };
    add(QStringLiteral("&Отменить"), writable && edit->document()->isUndoAvailable(),
        [edit] { edit->undo(); });
    menu->addSeparator();
    add(QStringLiteral("&Вырезать"), writable && selection, [edit] { edit->cut(); });
    add(QStringLiteral("&Копировать"), selection, [edit] { edit->copy(); });
    add(QStringLiteral("Вст&авить"), writable && edit->canPaste(), [edit] { edit->paste(); });
    add(QStringLiteral("&Удалить"), writable && selection, [edit] {
        // textCursor() returns a copy. Removing through it changes the document, and setting it
        // back makes it the box's cursor.
        QTextCursor cursor = edit->textCursor();
        cursor.removeSelectedText();
        edit->setTextCursor(cursor);
    });
    menu->addSeparator();
    add(QStringLiteral("Выделить &всё"), !allSelected(*edit), [edit] { edit->selectAll(); });
    return menu;
}

void EditMenu::openAt(const QPoint& global) const {
    makeMenu()->popup(global);
}

bool EditMenu::eventFilter(QObject* /*watched*/, QEvent* event) {
    if (event->type() != QEvent::ContextMenu) {
        return false;
    }
    const auto* request = static_cast<QContextMenuEvent*>(event);
    if (request->reason() == QContextMenuEvent::Mouse) {
        openAt(request->globalPos());
    } else {
        // From the keys: under the caret, as the desktop's boxes do.
        openAt(edit_->viewport()->mapToGlobal(edit_->cursorRect().bottomLeft()));
    }
    // Returning true ends the event here; passed on, it would open Qt's menu as well.
    return true;
}

}  // namespace zorivel::skin

#include "window/skin/edit_skin.h"

#include <QPalette>
#include <QScrollBar>
#include <QTextEdit>

namespace zorivel::skin {

QString scrollBarStyleSheet(const SkinPalette& palette) {
    return QStringLiteral(
               "QScrollBar:vertical { background: %1; width: 14px; margin: 0; border: none; }"
               "QScrollBar::handle:vertical { background: %2; min-height: 20px;"
               " margin: 1px 2px; border-radius: 3px; }"
               "QScrollBar::handle:vertical:hover { background: %3; }"
               "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical"
               " { height: 0; border: none; background: none; }"
               "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
        .arg(palette.scrollBarTrough.name(), palette.scrollBarHandle.name(),
             palette.scrollBarHandleHot.name());
}

void applyEditSkin(QTextEdit* edit, const SkinPalette& palette) {
    QPalette colours = edit->palette();
    colours.setColor(QPalette::Base, palette.editBackground);
    colours.setColor(QPalette::Text, palette.editText);
    edit->setPalette(colours);
    edit->verticalScrollBar()->setStyleSheet(scrollBarStyleSheet(palette));
}

}  // namespace zorivel::skin

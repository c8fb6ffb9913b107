/*
 * Colours a text box from the skin by two routes: palette roles for background, text and
 * selection, and style sheets for the frame and the vertical scroll bar. The two style sheet
 * functions only build text; applyEditSkin applies everything to the widget and finishes by
 * installing the context menu.
 */
#include "window/skin/edit_skin.h"

#include <QPalette>
#include <QScrollBar>
#include <QTextEdit>

#include "window/skin/edit_menu.h"
#include "window/chrome/base_style.h"

namespace zorivel::skin {

QString scrollBarStyleSheet(const SkinPalette& palette) {
    // The markers take the trough, the handle and the handle under the mouse, in that order. The
    // line parts get no height, which removes the arrow buttons at both ends.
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

QString editFrameStyleSheet(const SkinPalette& palette) {
    return QStringLiteral("QTextEdit { border: 1px solid %1; }").arg(palette.editBorder.name());
}

void applyEditSkin(QTextEdit* edit, const SkinPalette& palette) {
    QPalette colours = edit->palette();
    // Setting both groups keeps the colours the same when the window loses focus. The Disabled
    // group keeps what the box had.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        colours.setColor(group, QPalette::Base, palette.editBackground);
        colours.setColor(group, QPalette::Text, palette.editText);
        colours.setColor(group, QPalette::Highlight, palette.editSelection);
        colours.setColor(group, QPalette::HighlightedText, palette.editSelectionText);
    }
    edit->setPalette(colours);
    chrome::useSkinBaseStyle(edit);
    edit->setStyleSheet(editFrameStyleSheet(palette));
    // The scroll bar is a widget of its own, and the box's sheet has a rule for QTextEdit only, so
    // it needs its own style and sheet.
    chrome::useSkinBaseStyle(edit->verticalScrollBar());
    edit->verticalScrollBar()->setStyleSheet(scrollBarStyleSheet(palette));
    EditMenu::install(edit, palette);
}

}  // namespace zorivel::skin

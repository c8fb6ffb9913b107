#pragma once

class QStyle;
class QWidget;

namespace zorivel::chrome {

// The one style under every widget the skin draws through a style sheet (the
// box, its scroll bar, the popup menus). A style sheet leaves to the
// widget's style what it does not say itself (margins, the place of the
// shortcut column, a frame's focus cue), so under the desktop's style
// (QT_STYLE_OVERRIDE, the platform theme) those would follow the desktop.
// Fusion is built into Qt on every platform; it belongs to the application
// and is never the application's own style, so changing that leaves it be.
QStyle* skinBaseStyle();

// Draws `widget` over skinBaseStyle() whatever the application's style.
void useSkinBaseStyle(QWidget* widget);

}  // namespace zorivel::chrome

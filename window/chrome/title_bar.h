#pragma once

#include <QPoint>
#include <QRect>
#include <QWidget>

#include "window/skin/skin_palette.h"

class QSinglePointEvent;
class QTimer;
class QWindow;

namespace zorivel::chrome {

using skin::SkinPalette;

class SystemMenu;
class TitleCloseBox;
class TitleMenuIcon;

// The skinned title bar across the top of a frameless window: the window's
// icon at the left, its caption left-aligned in white, the close box at the
// right, on the active or inactive gradient; in a right-to-left window all of
// it mirrored (icon right, caption right-aligned, close box left). Dragging
// it moves the window; a right click on it, a click on its icon, Alt+Space,
// and Shift+F10 or the Menu key on a control without a menu of its own open
// the window's system menu.
class TitleBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 24;
    static constexpr int kIconSize = 16;
    static constexpr int kMargin = 4;

    TitleBar(const SkinPalette& palette, QWidget* window);

    TitleCloseBox* closeBox() const { return closeBox_; }
    SystemMenu* systemMenu();

    // Where the icon is drawn, in the bar's coordinates.
    QRect iconRect() const;
    // Opens the system menu under the icon, as Alt+Space does.
    void openSystemMenuUnderIcon();
    // Shift+F10 and the Menu key: the focused control's menu, or the
    // window's where the control has none.
    void openFocusedMenu();
    // Moves the window as Переместить does: by the window manager's or the
    // compositor's move where there is one, else by hand, following the
    // pointer until a click.
    void startMoveFromMenu();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void endPressTakenByTheMove(QWindow* handle, const QMouseEvent& press);
    // Starts the window manager's move from a press on the bar; false where
    // there is none to ask.
    bool startSystemMoveFromPress(const QMouseEvent& press);
    void placeCloseBox();
    void takePlaceFrom(const QSinglePointEvent& event);
    void takePlaceFromX11();
    void openSystemMenuAt(const QPoint& global, bool rightAligned);
    void endMenuMove();
    // After Переместить where no window manager moves the window: it follows
    // the pointer from the middle of the title bar until a click.
    void followPointerByHand();

    SkinPalette palette_;
    TitleCloseBox* closeBox_;
    TitleMenuIcon* menuIcon_;
    SystemMenu* systemMenu_ = nullptr;
    bool movingByHand_ = false;
    // After Переместить: the window follows the pointer until a click (by
    // hand), or the next press starts the compositor's move (Wayland).
    enum class MenuMove { None, FollowingPointer, AwaitingPress };
    MenuMove menuMove_ = MenuMove::None;
    QPoint grabOffset_;  // pointer position relative to the window's corner
    QPoint moveStart_;   // where a move by hand from the menu began
    QTimer* followPoll_ = nullptr;
};

}  // namespace zorivel::chrome

#include "window/chrome/title_bar.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QKeySequence>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QShortcut>
#include <QTextOption>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <optional>

#include "window/chrome/system_menu.h"
#include "window/chrome/title_close_box.h"
#include "window/chrome/title_menu_icon.h"
#include "window/chrome/window_placement.h"
#include "window/chrome/x11_move.h"

namespace zorivel::chrome {

TitleBar::TitleBar(const SkinPalette& palette, QWidget* window)
    : QWidget(window),
      palette_(palette),
      closeBox_(new TitleCloseBox(palette, this)),
      menuIcon_(new TitleMenuIcon(this)) {
    setObjectName(QStringLiteral("skinTitleBar"));
    connect(menuIcon_, &QAbstractButton::clicked, this, &TitleBar::openSystemMenuUnderIcon);
    setFixedHeight(kHeight);
    connect(closeBox_, &QAbstractButton::clicked, window, &QWidget::close);
    auto* menuKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), window);
    menuKey->setContext(Qt::WindowShortcut);
    connect(menuKey, &QShortcut::activated, this, &TitleBar::openSystemMenuUnderIcon);
    // Where the window manager keeps Alt+Space for its own menu (every X11
    // window manager tried), the keys a user reaches for next open ours.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::SHIFT | Qt::Key_F10), QKeySequence(Qt::Key_Menu)}) {
        auto* contextKey = new QShortcut(keys, window);
        contextKey->setContext(Qt::WindowShortcut);
        connect(contextKey, &QShortcut::activated, this, &TitleBar::openFocusedMenu);
    }
    window->installEventFilter(this);
}

QRect TitleBar::iconRect() const {
    const int top = (kHeight - kIconSize) / 2;
    const int left = isRightToLeft() ? width() - kMargin - kIconSize : kMargin;
    return {left, top, kIconSize, kIconSize};
}

SystemMenu* TitleBar::systemMenu() {
    // Made at its first opening: until then the window is the program's only
    // top-level widget.
    if (systemMenu_ == nullptr) {
        systemMenu_ = new SystemMenu(palette_, window());
        // The menu is gone by the time its item reports; the move starts
        // once the menu's pointer grab has been let go as well.
        connect(systemMenu_, &SystemMenu::moveRequested, this,
                [this] { QTimer::singleShot(0, this, &TitleBar::startMoveFromMenu); });
    }
    return systemMenu_;
}

void TitleBar::takePlaceFromX11() {
    // Opened by a key there is no pointer event to say where the window
    // stands (see takePlaceFrom()): the X server says it.
    QWindow* handle = window()->windowHandle();
    if (const std::optional<QPoint> origin = x11OriginOnScreen(handle);
        origin && handle->position() != *origin) {
        handle->setPosition(*origin);
    }
}

void TitleBar::openSystemMenuUnderIcon() {
    takePlaceFromX11();
    // Along the bar's lower edge, from the side the icon stands on.
    const QPoint corner = isRightToLeft() ? QPoint(width(), height()) : QPoint(0, height());
    openSystemMenuAt(mapToGlobal(corner), isRightToLeft());
}

void TitleBar::openFocusedMenu() {
    // The focused control's own menu (the box's), as these keys open it on
    // the desktop the window's look comes from; a control with none (the
    // button) leaves the request unaccepted, and the window's menu opens.
    takePlaceFromX11();
    QWidget* focused = QApplication::focusWidget();
    if (focused != nullptr && focused->window() == window()) {
        const QPoint middle = focused->rect().center();
        QContextMenuEvent request(QContextMenuEvent::Keyboard, middle,
                                  focused->mapToGlobal(middle));
        if (QApplication::sendEvent(focused, &request) && request.isAccepted()) {
            return;
        }
    }
    openSystemMenuUnderIcon();
}

void TitleBar::openSystemMenuAt(const QPoint& global, bool rightAligned) {
    QPoint place = global;
    if (rightAligned) {
        // A right-to-left window's menus open leftwards from the point.
        place.rx() -= systemMenu()->sizeHint().width();
    }
    systemMenu()->popup(place);
}

void TitleBar::contextMenuEvent(QContextMenuEvent* event) {
    openSystemMenuAt(event->globalPos(), isRightToLeft());
}

void TitleBar::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LayoutDirectionChange) {
        placeCloseBox();
        update();
    }
    QWidget::changeEvent(event);
}

bool TitleBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window()) {
        switch (event->type()) {
            case QEvent::WindowTitleChange:
            case QEvent::WindowIconChange:
            case QEvent::WindowActivate:
            case QEvent::WindowDeactivate:
                update();
                break;
            default:
                break;
        }
    }
    return false;
}

void TitleBar::resizeEvent(QResizeEvent* /*event*/) {
    placeCloseBox();
}

void TitleBar::placeCloseBox() {
    const int side = TitleCloseBox::kSize;
    const int inset = (kHeight - side) / 2;
    closeBox_->move(isRightToLeft() ? inset : width() - side - inset, inset);
    menuIcon_->setGeometry(iconRect());
}

void TitleBar::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    const bool active = window()->isActiveWindow();
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, active ? palette_.titleActiveTop : palette_.titleInactiveTop);
    gradient.setColorAt(1, active ? palette_.titleActiveBottom : palette_.titleInactiveBottom);
    painter.fillRect(rect(), gradient);

    // Icon, caption and close box, from the icon's side: left to right, or
    // all mirrored in a right-to-left window.
    const bool mirrored = isRightToLeft();
    int textLeft = mirrored ? closeBox_->geometry().right() + 1 + kMargin : kMargin;
    int textRight = mirrored ? width() - kMargin : closeBox_->x() - kMargin;
    const QIcon icon = window()->windowIcon();
    if (!icon.isNull()) {
        const QRect place = iconRect();
        icon.paint(&painter, place);
        if (mirrored) {
            textRight = place.left() - kMargin;
        } else {
            textLeft = place.right() + 1 + kMargin;
        }
    }
    const QRect textRect(textLeft, 0, std::max(0, textRight - textLeft), height());
    painter.setPen(palette_.titleText);
    painter.setFont(window()->font());
    const QString caption =
        painter.fontMetrics().elidedText(window()->windowTitle(), Qt::ElideRight, textRect.width());
    // Absolute: Qt would mirror the alignment of a right-to-left widget again.
    const Qt::Alignment side = (mirrored ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute;
    painter.drawText(QRectF(textRect), caption, QTextOption(side | Qt::AlignVCenter));
}

void TitleBar::mousePressEvent(QMouseEvent* event) {
    if (menuMove_ != MenuMove::None) {
        // The click that ends a move by hand, or the press that the
        // compositor's move needs.
        const bool compositorMove = menuMove_ == MenuMove::AwaitingPress;
        endMenuMove();
        if (compositorMove && event->button() == Qt::LeftButton) {
            startSystemMoveFromPress(*event);
        }
        return;
    }
    if (event->button() != Qt::LeftButton) {
        takePlaceFrom(*event);  // for the menu a right click opens
        QWidget::mousePressEvent(event);
        return;
    }
    if (iconRect().contains(event->position().toPoint()) && !window()->windowIcon().isNull()) {
        takePlaceFrom(*event);
        openSystemMenuUnderIcon();
        return;
    }
    if (startSystemMoveFromPress(*event)) {
        return;
    }
    movingByHand_ = true;
    grabOffset_ = event->globalPosition().toPoint() - window()->pos();
}

bool TitleBar::startSystemMoveFromPress(const QMouseEvent& press) {
    // The window manager's own move keeps snapping and edge rules; where it
    // offers none (no window manager, or one without the request), the window
    // follows the pointer by hand.
    QWindow* handle = window()->windowHandle();
    if (handle == nullptr) {
        return false;
    }
    takePlaceFrom(press);
    if (!handle->startSystemMove()) {
        return false;
    }
    endPressTakenByTheMove(handle, press);
    return true;
}

void TitleBar::takePlaceFrom(const QSinglePointEvent& event) {
    // Just after a window manager has taken the window, Qt may still hold
    // its place inside the manager's frame for its place on the screen
    // (seen under openbox): a move asked from there makes the window jump by
    // that much, and a menu opened from there opens at the screen's corner.
    // The pointer's event itself says where the window is.
    QWindow* handle = window()->windowHandle();
    const QPoint onScreen = (event.globalPosition() - event.scenePosition()).toPoint();
    if (handle != nullptr && programPlacesWindows() && handle->position() != onScreen) {
        handle->setPosition(onScreen);
    }
}

void TitleBar::startMoveFromMenu() {
    QWindow* handle = window()->windowHandle();
    if (handle == nullptr || menuMove_ != MenuMove::None) {
        return;
    }
    if (!programPlacesWindows()) {
        // A Wayland compositor moves a window only while a button is held on
        // it: the move starts at the next press on the window.
        menuMove_ = MenuMove::AwaitingPress;
        grabMouse(Qt::SizeAllCursor);
        grabKeyboard();  // Escape calls the move off
        return;
    }
    // As on the desktop the window's look comes from, the pointer goes to
    // the middle of the title bar and the window follows it until a click.
    QCursor::setPos(mapToGlobal(QPoint(width() / 2, height() / 2)));
    if (requestX11KeyboardMove(handle)) {
        // A window manager may list the move and not make it (fluxbox):
        // then the window follows the pointer by hand after all.
        auto* watch = new X11MoveWatch(handle, this);
        connect(watch, &X11MoveWatch::notStarted, this, [this, handle] {
            cancelX11Move(handle);
            followPointerByHand();
        });
        return;
    }
    followPointerByHand();
}

void TitleBar::followPointerByHand() {
    if (menuMove_ != MenuMove::None) {
        return;
    }
    menuMove_ = MenuMove::FollowingPointer;
    moveStart_ = window()->pos();
    // From the middle of the title bar, where the pointer was put: after a
    // move the window manager did not make, the window catches up with the
    // pointer.
    grabOffset_ = mapTo(window(), QPoint(width() / 2, height() / 2));
    setMouseTracking(true);
    grabMouse(Qt::SizeAllCursor);
    grabKeyboard();
    // A window manager that took the pointer for a move it never made may
    // keep it until a click, and the pointer's motion and the click then go
    // to it: the window follows the pointer as the X server tells where it
    // is, and stops at the click the manager gets.
    if (followPoll_ == nullptr) {
        followPoll_ = new QTimer(this);
        connect(followPoll_, &QTimer::timeout, this, [this] {
            if (menuMove_ != MenuMove::FollowingPointer) {
                followPoll_->stop();
                return;
            }
            if (QWidget::mouseGrabber() != this && x11ButtonHeld()) {
                endMenuMove();
                return;
            }
            window()->move(QCursor::pos() - grabOffset_);
        });
    }
    followPoll_->start(X11MoveWatch::kPoll);
}

void TitleBar::endMenuMove() {
    if (followPoll_ != nullptr) {
        followPoll_->stop();
    }
    menuMove_ = MenuMove::None;
    setMouseTracking(false);
    releaseMouse();
    releaseKeyboard();
}

void TitleBar::keyPressEvent(QKeyEvent* event) {
    if (menuMove_ == MenuMove::None) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
        case Qt::Key_Escape:
            // The move is called off: the window goes back.
            if (menuMove_ == MenuMove::FollowingPointer) {
                window()->move(moveStart_);
            }
            endMenuMove();
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            endMenuMove();
            break;
        default:
            break;
    }
}

void TitleBar::endPressTakenByTheMove(QWindow* handle, const QMouseEvent& press) {
    // The window manager or compositor holds the pointer for the whole move,
    // and the button's release goes to it, never to the window. Qt would go
    // on taking the button for held: every motion would reach the title bar
    // and nothing else would hover until the next click. So the press ends
    // here as its release would end it, once the press itself is done with;
    // the next enter or motion after the move finds what is under the
    // pointer afresh.
    const QPointer<QWindow> target(handle);
    const QPointF inWindow = press.scenePosition();
    const QPointF global = press.globalPosition();
    const Qt::KeyboardModifiers modifiers = press.modifiers();
    QTimer::singleShot(0, this, [target, inWindow, global, modifiers] {
        if (target.isNull()) {
            return;
        }
        QMouseEvent release(QEvent::MouseButtonRelease, inWindow, inWindow, global, Qt::LeftButton,
                            Qt::NoButton, modifiers);
        QCoreApplication::sendEvent(target.data(), &release);
    });
}

void TitleBar::mouseMoveEvent(QMouseEvent* event) {
    if (menuMove_ == MenuMove::FollowingPointer) {
        window()->move(event->globalPosition().toPoint() - grabOffset_);
        return;
    }
    if (!(event->buttons() & Qt::LeftButton)) {
        // The release went elsewhere: the drag is over.
        movingByHand_ = false;
        return;
    }
    if (movingByHand_) {
        window()->move(event->globalPosition().toPoint() - grabOffset_);
    }
}

void TitleBar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        movingByHand_ = false;
    }
}

}  // namespace zorivel::chrome

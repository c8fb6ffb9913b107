#include "window/skin/title_bar.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include "window/skin/title_close_box.h"

namespace zorivel::skin {

TitleBar::TitleBar(const SkinPalette& palette, QWidget* window)
    : QWidget(window), palette_(palette), closeBox_(new TitleCloseBox(palette, this)) {
    setObjectName(QStringLiteral("skinTitleBar"));
    setFixedHeight(kHeight);
    connect(closeBox_, &QAbstractButton::clicked, window, &QWidget::close);
    window->installEventFilter(this);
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
    const int side = TitleCloseBox::kSize;
    closeBox_->move(width() - side - (kHeight - side) / 2, (kHeight - side) / 2);
}

void TitleBar::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    const bool active = window()->isActiveWindow();
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, active ? palette_.titleActiveTop : palette_.titleInactiveTop);
    gradient.setColorAt(1, active ? palette_.titleActiveBottom : palette_.titleInactiveBottom);
    painter.fillRect(rect(), gradient);

    int textLeft = kMargin;
    const QIcon icon = window()->windowIcon();
    if (!icon.isNull()) {
        const QRect iconRect(kMargin, (height() - kIconSize) / 2, kIconSize, kIconSize);
        icon.paint(&painter, iconRect);
        textLeft = iconRect.right() + 1 + kMargin;
    }
    const QRect textRect(textLeft, 0, closeBox_->x() - kMargin - textLeft, height());
    painter.setPen(palette_.titleText);
    painter.setFont(window()->font());
    const QString caption =
        painter.fontMetrics().elidedText(window()->windowTitle(), Qt::ElideRight, textRect.width());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, caption);
}

void TitleBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The window manager's own move keeps snapping and edge rules; where it
    // offers none (no window manager, or one without the request), the window
    // follows the pointer by hand.
    QWindow* handle = window()->windowHandle();
    if (handle != nullptr) {
        // Just after a window manager has taken the window, Qt may still hold
        // its place inside the manager's frame for its place on the screen
        // (seen under openbox), and a move asked from there makes the window
        // jump by that much. The press itself says where the window is.
        const QPoint onScreen = (event->globalPosition() - event->scenePosition()).toPoint();
        if (handle->position() != onScreen) {
            handle->setPosition(onScreen);
        }
    }
    if (handle != nullptr && handle->startSystemMove()) {
        endPressTakenByTheMove(handle, *event);
        return;
    }
    movingByHand_ = true;
    grabOffset_ = event->globalPosition().toPoint() - window()->pos();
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

}  // namespace zorivel::skin

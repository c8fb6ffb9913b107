#include "window/chrome/window_frame.h"

#include <QEvent>
#include <QKeySequence>
#include <QLayout>
#include <QShortcut>
#include <QTimer>
#include <QWidget>

#include "window/chrome/focus_cues.h"
#include "window/chrome/framed_window_accessible.h"
#include "window/chrome/title_bar.h"
#include "window/chrome/window_placement.h"

namespace zorivel::chrome {
namespace {

void fillBackground(QWidget* widget, const QColor& colour) {
    QPalette colours = widget->palette();
    colours.setColor(QPalette::Window, colour);
    widget->setPalette(colours);
    widget->setAutoFillBackground(true);
}

// Reparenting puts widgets at the end of the focus chain, so the order of the
// tab stops is read before and laid again after.
QList<QWidget*> tabStops(QWidget* window) {
    QList<QWidget*> stops;
    for (QWidget* w = window->nextInFocusChain(); w != nullptr && w != window;
         w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) != 0 && w->focusProxy() == nullptr) {
            stops.append(w);
        }
    }
    return stops;
}

}  // namespace

Qt::WindowFlags WindowFrame::framelessFlags(Qt::WindowFlags flags) {
    // The skin draws the only title bar. A window that keeps title or button
    // hints next to CustomizeWindowHint is framed by Qt whatever else it asks
    // for, so they all go: the window manager gets no decorations to draw
    // (X11 reads "no decorations" from the window's Motif hints) and Qt draws
    // none of its own (Wayland).
    constexpr Qt::WindowFlags decorations =
        Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
        Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint |
        Qt::WindowContextHelpButtonHint | Qt::WindowShadeButtonHint |
        Qt::WindowFullscreenButtonHint;
    return (flags & ~decorations) | Qt::Window | Qt::FramelessWindowHint;
}

WindowFrame* WindowFrame::install(QWidget* window, const SkinPalette& palette) {
    return new WindowFrame(window, palette);
}

WindowFrame::WindowFrame(QWidget* window, const SkinPalette& palette)
    : QObject(window), client_(nullptr), titleBar_(nullptr) {
    setObjectName(QStringLiteral("skinWindowFrame"));
    const bool wasVisible = window->isVisible();
    const QSize clientSize = window->size();
    const QList<QWidget*> chain = tabStops(window);

    QList<QWidget*> children;
    for (QObject* child : window->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget != nullptr && !widget->isWindow()) {
            children.append(widget);
        }
    }
    client_ = new QWidget(window);
    client_->setObjectName(QStringLiteral("skinClientArea"));
    client_->setGeometry(kBorder, TitleBar::kHeight, clientSize.width(), clientSize.height());
    for (QWidget* child : children) {
        const QRect place = child->geometry();
        const bool hidden = child->isHidden();
        child->setParent(client_);
        child->setGeometry(place);
        child->setVisible(!hidden);
    }
    if (QLayout* layout = window->layout()) {
        client_->setLayout(layout);  // takes the layout off the window
    }
    for (qsizetype i = 1; i < chain.size(); ++i) {
        QWidget::setTabOrder(chain[i - 1], chain[i]);
    }

    const QSize outer(clientSize.width() + 2 * kBorder,
                      clientSize.height() + TitleBar::kHeight + kBorder);
    titleBar_ = new TitleBar(palette, window);
    titleBar_->setGeometry(0, 0, outer.width(), TitleBar::kHeight);

    fillBackground(window, palette.frameBorder);
    fillBackground(client_, palette.formBackground);
    window->setWindowFlags(framelessFlags(window->windowFlags()));
    window->setFixedSize(outer);

    // Without a system frame the window manager may not offer Alt+F4.
    auto* closeKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_F4), window);
    closeKey->setContext(Qt::WindowShortcut);
    connect(closeKey, &QShortcut::activated, window, &QWidget::close);

    FocusCues::install(window);
    FramedWindowAccessible::install();
    FramedWindowAccessible::refresh(window);

    window->installEventFilter(this);
    if (wasVisible) {
        window->show();
    }
}

bool WindowFrame::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::WindowStateChange && watched == parent()) {
        refuseStates(static_cast<QWidget*>(watched));
    }
    if (event->type() == QEvent::Show && !shown_ && watched == parent() && programPlacesWindows()) {
        shown_ = true;
        // A window manager activates a newly shown window; without one (a bare
        // X server) nothing would, and the title bar would open inactive.
        auto* window = static_cast<QWidget*>(watched);
        QTimer::singleShot(0, window, [window] { window->activateWindow(); });
    }
    return false;
}

void WindowFrame::refuseStates(QWidget* window) {
    // The window has one size: a window manager that maximises it or makes
    // it fill the screen anyway (a key of its own, a pager, wmctrl) is
    // answered by leaving that state again, and the manager puts the window
    // back where it was. Minimised stays minimised.
    static constexpr Qt::WindowStates refused = Qt::WindowMaximized | Qt::WindowFullScreen;
    if ((window->windowState() & refused) == 0) {
        return;
    }
    QTimer::singleShot(0, window, [window] {
        if ((window->windowState() & refused) != 0) {
            window->setWindowState(window->windowState() & ~refused);
        }
    });
}

}  // namespace zorivel::chrome

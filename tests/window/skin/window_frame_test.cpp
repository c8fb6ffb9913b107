/*
 * Wraps small windows in the skin's frame and checks their size, window flags, title bar, system
 * menu, dragging, closing and refused window states, then how the skin manager applies or
 * withholds a skin. Each test builds its own Window on the stack and installs the frame, directly
 * or through the manager's applyTo, before showing it. Installing moves the controls into a client
 * area of the old size and enlarges the top-level window around it. Colours of the title depend on
 * activation, so those tests activate the window before reading pixels. Layout direction is
 * application-wide and has to be put back by the test that changes it.
 */
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QWindow>

#include "pixel_check.h"
#include "tests/support/qt_try.h"
#include "window/skin/button_skinner.h"
#include "window/skin/skinned_control.h"
#include "window/chrome/system_menu.h"
#include "window/chrome/title_bar.h"
#include "window/chrome/title_close_box.h"
#include "window/skin/ts_skin_manager.h"
#include "window/chrome/window_frame.h"

using zorivel::skin::TsSkinManager;

using namespace zorivel::skin;
using namespace zorivel::chrome;

namespace {

const SkinPalette kSkin = office2007BlackPalette();

// A control that takes its skin through SkinnedControl. It only records the palette it was handed,
// and an empty optional means that applySkin was never called.
class FakeSkinnedBar : public QWidget, public SkinnedControl {
public:
    using QWidget::QWidget;
    void applySkin(const SkinPalette& palette) override { given = palette; }
    std::optional<SkinPalette> given;
};

// A fixed-size top-level window laid out like the program's: box, bar, button.
struct Window {
    // Declared first because the controls below are constructed with it as their parent. It also
    // deletes them, so the plain pointers need no cleanup and stay valid as long as the Window
    // does.
    QWidget top;
    QTextEdit* box = new QTextEdit(&top);
    FakeSkinnedBar* bar = new FakeSkinnedBar(&top);
    QPushButton* button = new QPushButton(QStringLiteral("Сгенерировать"), &top);

    Window() {
        top.setWindowTitle(QStringLiteral("Зоривель"));
        // A plain red icon can be found in the title bar by its colour alone.
        QPixmap red(16, 16);
        red.fill(Qt::red);
        top.setWindowIcon(QIcon(red));
        top.setFixedSize(281, 210);
        box->setGeometry(4, 4, 273, 153);
        bar->setGeometry(4, 160, 273, 12);
        button->setGeometry(4, 176, 273, 31);
        // The button comes before the box, the reverse of their creation order, so a frame that
        // lost the tab order while moving the controls would be noticed.
        QWidget::setTabOrder(button, box);
    }
};

// Returns a null image if the window does not become active in time, which callers check before
// reading pixels.
QImage grabActive(QWidget& window) {
    window.show();
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window)) {
        return {};
    }
    return onScreen(window);
}

// The focus chain is a ring, so the walk ends when it comes back to its start, and from itself is
// returned if no other widget accepts Tab. Widgets with a focus proxy are skipped because they
// pass the focus on.
QWidget* nextTabStop(QWidget* from) {
    for (QWidget* w = from->nextInFocusChain(); w != from; w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) != 0 && w->focusProxy() == nullptr) {
            return w;
        }
    }
    return from;
}

// buttons is what is held down after the event: the left button for a press or a drag, none for a
// release. The global position is worked out at the time of the call, from where the window is
// then.
void sendMouse(QWidget* widget, QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
    const QPointF global = widget->mapToGlobal(QPointF(local));
    QMouseEvent event(type, QPointF(local), global, Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

}  // namespace

class WindowFrameTest : public QObject {
    Q_OBJECT
private slots:
    void clientKeepsItsSizeAndPlaces() {
        Window w;
        WindowFrame* frame = WindowFrame::install(&w.top, kSkin);
        // A border at the left, right and bottom, with the title bar taking the place of the one
        // at the top.
        QCOMPARE(w.top.size(), QSize(281 + 2 * WindowFrame::kBorder,
                                     210 + TitleBar::kHeight + WindowFrame::kBorder));
        // The window had a fixed size before and must still have one after growing.
        QCOMPARE(w.top.minimumSize(), w.top.maximumSize());
        QCOMPARE(frame->clientArea()->geometry(),
                 QRect(WindowFrame::kBorder, TitleBar::kHeight, 281, 210));
        // The controls now have the client area as their parent. Their coordinates are relative to
        // it, so the geometries below are unchanged.
        QCOMPARE(w.button->parentWidget(), frame->clientArea());
        QCOMPARE(w.button->geometry(), QRect(4, 176, 273, 31));
        QCOMPARE(w.box->geometry(), QRect(4, 4, 273, 153));
        QCOMPARE(w.bar->geometry(), QRect(4, 160, 273, 12));
        QVERIFY(w.top.windowFlags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(nextTabStop(w.button), w.box);
        QCOMPARE(nextTabStop(w.box), w.button);
    }

    // Whatever decoration hints the window came with, the framed window asks
    // for none: Qt frames a window that keeps any of them next to
    // CustomizeWindowHint even when it is also frameless.
    void framedWindowAsksForNoDecorations_data() {
        QTest::addColumn<Qt::WindowFlags>("before");
        QTest::newRow("plain window") << Qt::WindowFlags(Qt::Window);
        QTest::newRow("title and close box, as the program's form")
            << (Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
        QTest::newRow("every button")
            << (Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint |
                Qt::WindowContextHelpButtonHint);
        // The one hint that is expected to survive, since it concerns stacking and not decoration.
        QTest::newRow("stays on top") << (Qt::Window | Qt::WindowStaysOnTopHint);
    }
    void framedWindowAsksForNoDecorations() {
        QFETCH(Qt::WindowFlags, before);
        Window w;
        w.top.setWindowFlags(before);
        WindowFrame::install(&w.top, kSkin);
        w.top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.top));
        // Read from the QWindow, which holds the flags given to the platform. The handle is there
        // because the window has been shown.
        const Qt::WindowFlags after = w.top.windowHandle()->flags();
        // The stay-on-top bit is masked out here and compared on its own below.
        QCOMPARE(after & ~Qt::WindowStaysOnTopHint,
                 Qt::WindowFlags(Qt::Window | Qt::FramelessWindowHint));
        QCOMPARE(after.testFlag(Qt::WindowStaysOnTopHint),
                 before.testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(w.top.size(), QSize(281 + 2 * WindowFrame::kBorder,
                                     210 + TitleBar::kHeight + WindowFrame::kBorder));
    }

    void activeWindowPixels() {
        Window w;
        WindowFrame* frame = WindowFrame::install(&w.top, kSkin);
        const QImage image = grabActive(w.top);
        QVERIFY(!image.isNull());
        QVERIFY_PIXEL(image, 60, 0, kSkin.titleActiveTop);
        QVERIFY_PIXEL(image, 60, TitleBar::kHeight - 1, kSkin.titleActiveBottom);
        // The icon at the left, the caption in white after it.
        QVERIFY_PIXEL(image, TitleBar::kMargin + 8, TitleBar::kHeight / 2, QColor(Qt::red));
        // The rectangle begins to the right of the icon. The number of caption pixels depends on
        // the font, so only a minimum is asked for.
        QVERIFY(countPixels(image, QRect(24, 4, 80, 16), kSkin.titleText) > 15);
        // The client background shows between the box and the bar.
        const QPoint gap = frame->clientArea()->geometry().topLeft() + QPoint(100, 158);
        // The box ends after row 156 of the client area and the bar starts at row 160, so row 158
        // is bare background.
        QVERIFY_PIXEL(image, gap.x(), gap.y(), kSkin.formBackground);
        QVERIFY_PIXEL(image, 0, 100, kSkin.frameBorder);
    }

    void inactiveTitleIsLightGrey() {
        Window w;
        WindowFrame::install(&w.top, kSkin);
        QVERIFY(!grabActive(w.top).isNull());
        QWidget other;
        // Placed away from the first window, so that it takes the activation without covering it.
        other.setGeometry(600, 600, 50, 50);
        QVERIFY(!grabActive(other).isNull());
        ZORIVEL_TRY_VERIFY(!w.top.isActiveWindow());
        // The repaint in the inactive colours follows the change of activation, so it is awaited
        // before the lower row is read.
        ZORIVEL_TRY_VERIFY(nearColour(onScreen(w.top).pixelColor(60, 0), kSkin.titleInactiveTop));
        QVERIFY_PIXEL(onScreen(w.top), 60, TitleBar::kHeight - 1, kSkin.titleInactiveBottom);
    }

    void closeBoxAndAltF4Close() {
        for (const bool byKey : {false, true}) {
            // Each way of closing gets a new window, as the previous one ends up closed.
            Window w;
            WindowFrame* frame = WindowFrame::install(&w.top, kSkin);
            QVERIFY(!grabActive(w.top).isNull());
            if (byKey) {
                QTest::keyClick(&w.top, Qt::Key_F4, Qt::AltModifier);
            } else {
                QTest::mouseClick(frame->titleBar()->closeBox(), Qt::LeftButton);
            }
            ZORIVEL_TRY_VERIFY(!w.top.isVisible());
        }
    }

    void draggingTheTitleBarMovesTheWindow() {
        Window w;
        WindowFrame* frame = WindowFrame::install(&w.top, kSkin);
        w.top.move(100, 100);
        QVERIFY(!grabActive(w.top).isNull());
        // Read after showing, so that the start is the position the window really has on the
        // screen.
        const QPoint start = w.top.pos();
        TitleBar* title = frame->titleBar();
        // x 60 falls on the caption, clear of the icon and the close box.
        sendMouse(title, QEvent::MouseButtonPress, QPoint(60, 10), Qt::LeftButton);
        // The pointer goes from (60, 10) to (90, 30), so the window has to follow by (30, 20). The
        // event is sent to the title bar itself, as if it still held the mouse.
        sendMouse(title, QEvent::MouseMove, QPoint(90, 30), Qt::LeftButton);
        sendMouse(title, QEvent::MouseButtonRelease, QPoint(90, 30), Qt::NoButton);
        ZORIVEL_TRY_COMPARE(w.top.pos(), start + QPoint(30, 20));
    }

    // Right to left the whole title bar mirrors: the icon at the right, the
    // caption right-aligned beside it, the close box at the left.
    void rightToLeftMirrorsTheWholeTitleBar() {
        // Set before the window is built, so the frame is laid out from right to left from the
        // start.
        QGuiApplication::setLayoutDirection(Qt::RightToLeft);
        Window w;
        WindowFrame* frame = WindowFrame::install(&w.top, kSkin);
        const QImage image = grabActive(w.top);
        const int closeBoxLeft = frame->titleBar()->closeBox()->x();
        // The system menu opens under the icon, leftwards from the bar's
        // right end.
        TitleBar* title = frame->titleBar();
        title->openSystemMenuUnderIcon();
        SystemMenu* menu = title->systemMenu();
        ZORIVEL_TRY_VERIFY(menu->isVisible());
        const QRect menuPlace = menu->geometry();
        menu->close();
        // Picture, close box position and menu place have been taken by now. The direction goes
        // back before the comparisons, because a failed one would leave the function with it still
        // changed.
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
        // QRect::right() is the last column inside the menu, while mapping the bar's width gives
        // the column just past its end, hence the + 1.
        QCOMPARE(menuPlace.right() + 1, title->mapToGlobal(QPoint(title->width(), 0)).x());
        QCOMPARE(menuPlace.top(), title->mapToGlobal(QPoint(0, TitleBar::kHeight)).y());
        QVERIFY(!image.isNull());
        const int width = image.width();
        QVERIFY_PIXEL(image, width - TitleBar::kMargin - 8, TitleBar::kHeight / 2, QColor(Qt::red));
        QCOMPARE(countPixels(image, QRect(0, 4, 24, 16), QColor(Qt::red)), 0);
        QVERIFY(closeBoxLeft < TitleBar::kHeight);
        // The mirror image of the caption area used from left to right: x 24 to 103 becomes width
        // - 104 to width - 25.
        QVERIFY(countPixels(image, QRect(width - 104, 4, 80, 16), kSkin.titleText) > 15);
        // The area right beside the close box stays free of caption text, so the caption really
        // sits at the right.
        QCOMPARE(countPixels(image, QRect(TitleBar::kHeight, 4, 80, 16), kSkin.titleText), 0);
    }

    // Maximised or full screen, as a window manager may set anyway, the
    // window leaves that state again; minimised it stays.
    void refusedStatesAreLeft() {
        Window w;
        WindowFrame::install(&w.top, kSkin);
        QVERIFY(!grabActive(w.top).isNull());
        const QSize size = w.top.size();
        for (const Qt::WindowState state : {Qt::WindowMaximized, Qt::WindowFullScreen}) {
            w.top.setWindowState(state);
            ZORIVEL_TRY_COMPARE(w.top.windowState(), Qt::WindowNoState);
            QCOMPARE(w.top.size(), size);
        }
        w.top.setWindowState(Qt::WindowMinimized);
        // A fixed wait gives the frame time to undo the state if it were going to. A check that
        // retries would pass at once, as the state has only just been set.
        QTest::qWait(50);
        QCOMPARE(w.top.windowState(), Qt::WindowMinimized);
    }

    // The focused button shows no focus rectangle until the keyboard is
    // used in the window; from then on it does.
    void focusRectangleOnceTheKeyboardIsUsed() {
        Window w;
        TsSkinManager manager;
        // The directory does not exist, so the skin has to come from the manager's internal ones.
        manager.setSkinDirectory(QDir::tempPath() + "/zorivel-no-such-dir");
        manager.setSkinName(QString::fromLatin1(kStoredSkinName));
        manager.applyTo(&w.top);
        w.button->setFocus();
        QVERIFY(!grabActive(w.top).isNull());
        QVERIFY(w.button->hasFocus());
        // The dotted line three pixels inside the button's top edge.
        const auto dots = [&] {
            // Grabs the button again on each call. The strip is one row high, 3 pixels below the
            // top edge, and leaves out the corners; at 273 wide it covers 266 columns.
            const QImage image = w.button->grab().toImage();
            return countPixels(image, QRect(3, 3, image.width() - 7, 1), kSkin.buttonNormalText,
                               40);
        };
        QCOMPARE(dots(), 0);
        QTest::keyClicks(w.box, QStringLiteral("typed"));  // typing is not finding one's way
        w.button->setFocus();
        QCOMPARE(dots(), 0);
        // Tab is what turns the rectangle on. The next check confirms that it moved the focus to
        // the box.
        QTest::keyClick(w.button, Qt::Key_Tab);
        QVERIFY(w.box->hasFocus());
        w.button->setFocus();
        // A dotted line colours only part of the row, so the test asks for more than 60 pixels and
        // not for the full width.
        QVERIFY(dots() > 60);
        // A mouse click afterwards does not hide the rectangle again.
        QTest::mouseClick(w.box, Qt::LeftButton);
        w.button->setFocus();
        QVERIFY(dots() > 60);
    }

    // The system menu: its items, greyed where the window cannot do what
    // they say, drawn in the frame's colours; Переместить moves the window
    // (by hand where there is no window manager to ask) and Закрыть closes it.
    void systemMenuItemsColoursAndActions() {
        Window w;
        WindowFrame* frame = WindowFrame::install(&w.top, kSkin);
        w.top.move(100, 100);
        QVERIFY(!grabActive(w.top).isNull());
        TitleBar* title = frame->titleBar();
        SystemMenu* menu = title->systemMenu();
        QStringList texts;
        QList<bool> enabled;
        for (QAction* action : menu->actions()) {
            texts << action->text();
            enabled << action->isEnabled();
        }
        QCOMPARE(texts, (QStringList{"&Восстановить", "&Переместить", "&Размер", "&Свернуть",
                                     "Р&азвернуть", "", "&Закрыть"}));
        // The sixth entry is the separator: its text is empty and as an action it counts as
        // enabled. Of the real items only Переместить and Закрыть can be used.
        QCOMPARE(enabled, (QList<bool>{false, true, false, false, false, true, true}));
        QCOMPARE(menu->closeAction()->shortcut(), QKeySequence(Qt::ALT | Qt::Key_F4));

        title->openSystemMenuUnderIcon();
        ZORIVEL_TRY_VERIFY(menu->isVisible());
        QCOMPARE(menu->pos(), title->mapToGlobal(QPoint(0, TitleBar::kHeight)));
        const QImage drawn = menu->grab().toImage();
        QVERIFY_PIXEL(drawn, 0, drawn.height() / 2, kSkin.frameBorder);
        // Column 4 is inside the menu's border, at the left of the captions.
        QVERIFY_PIXEL(drawn, 4, drawn.height() / 2, kSkin.formBackground);
        QVERIFY(countPixels(drawn, drawn.rect(), kSkin.titleText, 20) > 20);
        // Greyed captions use a darker title colour: darker(170) divides the brightness by 1.7, so
        // white at 255 becomes 150. Finding both shades shows that enabled and greyed items are
        // drawn differently.
        QVERIFY(countPixels(drawn, drawn.rect(), kSkin.titleText.darker(170), 12) > 20);
        QTest::keyClick(menu, Qt::Key_Escape);
        ZORIVEL_TRY_VERIFY(!menu->isVisible());

        const QPoint start = w.top.pos();
        menu->moveAction()->trigger();
        // The offscreen platform has no window manager: the window follows
        // the pointer by hand until a click.
        ZORIVEL_TRY_VERIFY(QWidget::mouseGrabber() == title);
        // No button is held, as the move was started from the menu and not by dragging.
        QMouseEvent motion(QEvent::MouseMove, QPointF(title->width() / 2 + 40, 30),
                           title->mapToGlobal(QPointF(title->width() / 2 + 40, 30)), Qt::NoButton,
                           Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(title, &motion);
        QVERIFY(w.top.pos() != start);
        // The press ends the move, and the title bar has released the mouse by the time sendMouse
        // returns.
        sendMouse(title, QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton);
        QVERIFY(QWidget::mouseGrabber() == nullptr);

        // Alt+F4 with the menu open is Закрыть's.
        title->openSystemMenuUnderIcon();
        ZORIVEL_TRY_VERIFY(menu->isVisible());
        // Sent to the menu, since an open popup receives the keys in place of the window.
        QTest::keyClick(menu, Qt::Key_F4, Qt::AltModifier);
        ZORIVEL_TRY_VERIFY(!w.top.isVisible());
    }

    void managerSkinsEveryControl() {
        Window w;
        TsSkinManager manager;
        manager.setSkinDirectory(QDir::tempPath() + "/zorivel-no-such-dir");
        manager.setSkinName(QString::fromLatin1(kStoredSkinName));
        // Active although the directory does not exist, so the named skin was found among the
        // internal ones.
        QVERIFY(manager.isActive());
        manager.applyTo(&w.top);
        QVERIFY(w.top.findChild<WindowFrame*>() != nullptr);
        QVERIFY(w.button->findChild<ButtonSkinner*>() != nullptr);
        QCOMPARE(w.bar->given, kSkin);
        QCOMPARE(w.box->palette().color(QPalette::Base), kSkin.editBackground);
        const QSize framed = w.top.size();
        // Applying the skin again must change nothing: a second frame would enlarge the window
        // once more, and a second skinner would handle the button's events twice.
        manager.applyTo(&w.top);
        QCOMPARE(w.top.findChildren<WindowFrame*>().size(), 1);
        QCOMPARE(w.top.size(), framed);
        QCOMPARE(w.button->findChildren<ButtonSkinner*>().size(), 1);
        // The title bar's own close box is not a skinned push button.
        QVERIFY(w.top.findChild<TitleCloseBox*>()->findChild<ButtonSkinner*>() == nullptr);
    }

    void managerWithoutSkinLeavesThePlainLook() {
        Window w;
        TsSkinManager manager;
        // With the internal skins removed as well as the directory missing, the stored name cannot
        // be found anywhere and the manager stays inactive.
        manager.setInternalSkins({});
        manager.setSkinDirectory(QDir::tempPath() + "/zorivel-no-such-dir");
        manager.setSkinName(QString::fromLatin1(kStoredSkinName));
        QVERIFY(!manager.isActive());
        // With no active skin this leaves the window as it was: same size, no frame, and applySkin
        // not called on the bar.
        manager.applyTo(&w.top);
        QCOMPARE(w.top.size(), QSize(281, 210));
        QVERIFY(w.top.findChild<WindowFrame*>() == nullptr);
        QVERIFY(!w.bar->given.has_value());
    }
};

QTEST_MAIN(WindowFrameTest)
#include "window_frame_test.moc"

/*
 * Opens the program's real window under its stored skin and checks what it shows: the colours of
 * title, box, bar and button, how the bar fills, and the box's selection and context menu. A fresh
 * window is built before each test and destroyed after it, and the tests reach its controls
 * through pointers that init() looks up by type and object name. Painting, fades and popups finish
 * in the event loop, so a test changes something, waits for the result, and then compares.
 * Clipboard, application style and caret flash time belong to the whole process and outlive the
 * window.
 */
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

#include "pixel_check.h"
#include "tests/support/qt_try.h"
#include "window/Unit1.h"
#include "window/controls/ts_button.h"
#include "window/controls/ts_progress_bar.h"
#include "window/controls/ts_rich_edit.h"
#include "window/skin/block_count.h"
#include "window/skin/button_skinner.h"
#include "window/chrome/title_bar.h"
#include "window/skin/ts_skin_manager.h"
#include "window/chrome/window_frame.h"

using zorivel::window::TForm1;
using zorivel::controls::TsButton;
using zorivel::controls::TsProgressBar;
using zorivel::controls::TsRichEdit;
using zorivel::skin::TsSkinManager;

using namespace zorivel::skin;
using namespace zorivel::chrome;

namespace {

// The expected colours, taken from the palette itself and not from the window under test.
const SkinPalette kSkin = office2007BlackPalette();

// Nothing listens there; no test here presses the button.
const std::string kUnusedUrl = "http://127.0.0.1:9/saying/";

// Counts the paint events that reach one widget, from the moment it is constructed. A QObject that
// is destroyed stops filtering by itself, so a counter local to a test needs no removal.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        count += event->type() == QEvent::Paint ? 1 : 0;
        // Passes the event on, so the widget still paints while it is being counted.
        return false;
    }
};

}  // namespace

// The program's own window under the stored skin, as it shows on the screen.
class SkinnedWindowTest : public QObject {
    Q_OBJECT

    // Opens the box's context menu as a right click in it does.
    QMenu* openBoxMenu() {
        const QPoint at(40, 40);
        // The event goes to the viewport, the child widget of a scroll area that receives the
        // mouse's events over its contents.
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, box_->viewport()->mapToGlobal(at));
        QApplication::sendEvent(box_->viewport(), &click);
        // Reached only if the menu opens without blocking inside sendEvent. The result is null
        // when no popup is open or the popup is not a QMenu, so callers check it first.
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    }

    // One menu entry as the user sees it. The defaulted comparison lets a whole list be checked
    // with a single ==.
    struct MenuItem {
        QString text;
        bool enabled = false;
        friend bool operator==(const MenuItem&, const MenuItem&) = default;
    };
    // Leaves out separators and strips the & that marks a mnemonic, so expected lists hold plain
    // captions.
    static QList<MenuItem> itemsOf(const QMenu& menu) {
        QList<MenuItem> items;
        for (const QAction* action : menu.actions()) {
            if (!action->isSeparator()) {
                items.append({QString(action->text()).remove(u'&'), action->isEnabled()});
            }
        }
        return items;
    }
    // Text for a failure message, such as "Отменить, Вставить (greyed)".
    static QString describeItems(const QList<MenuItem>& items) {
        QStringList shown;
        for (const MenuItem& item : items) {
            shown.append(item.text + (item.enabled ? QString() : QStringLiteral(" (greyed)")));
        }
        return shown.join(QStringLiteral(", "));
    }

private slots:
    // QTest calls this before each test function and each data row. A failed check here keeps that
    // test from running, so the tests use the pointers without checking them again.
    void init() {
        form_ = std::make_unique<TForm1>(kUnusedUrl);
        form_->show();
        form_->activateWindow();
        // The focus, selection and title colour tests depend on the window being active, not
        // merely visible.
        QVERIFY(QTest::qWaitForWindowActive(form_.get()));
        button_ = form_->findChild<TsButton*>(QStringLiteral("sButton1"));
        box_ = form_->findChild<TsRichEdit*>(QStringLiteral("sRichEdit1"));
        bar_ = form_->findChild<TsProgressBar*>(QStringLiteral("sProgressBar1"));
        client_ = form_->findChild<WindowFrame*>()->clientArea();
        QVERIFY(button_ && box_ && bar_ && client_);
    }
    // Also runs after a failed test. It destroys the controls with the window, so button_, box_,
    // bar_ and client_ are invalid until the next init().
    void cleanup() { form_.reset(); }

    void storedSkinIsLoaded() {
        const auto* manager = form_->findChild<TsSkinManager*>(QStringLiteral("sSkinManager1"));
        QVERIFY(manager);
        QVERIFY(manager->isActive());
        QCOMPARE(manager->skinName(), QString::fromLatin1(kStoredSkinName));
        QCOMPARE(manager->skinInfo(), "7.00");
        // The client area alone, without the title bar and borders that the frame adds around it.
        QCOMPARE(client_->size(), QSize(281, 210));
    }

    void windowLooksLikeTheSkin() {
        const QImage image = onScreen(*form_);
        QVERIFY_PIXEL(image, 60, 0, kSkin.titleActiveTop);
        QVERIFY_PIXEL(image, 60, TitleBar::kHeight - 1, kSkin.titleActiveBottom);
        // Row 158 of the client area falls between the box and the bar, where the window's own
        // background shows. mapTo turns each control's coordinates into those of the grabbed
        // window.
        const QPoint background = client_->mapTo(form_.get(), QPoint(100, 158));
        QVERIFY_PIXEL(image, background.x(), background.y(), kSkin.formBackground);
        const QPoint boxInside = box_->mapTo(form_.get(), QPoint(200, 120));
        QVERIFY_PIXEL(image, boxInside.x(), boxInside.y(), kSkin.editBackground);
        // x 270 lies beyond the last block, which ends at 4 + 37 * 7 + 4 = 267, so this is trough
        // however full the bar is.
        const QPoint trough = bar_->mapTo(form_.get(), QPoint(270, 6));
        QVERIFY_PIXEL(image, trough.x(), trough.y(), kSkin.gaugeTrough);
        const QPoint buttonTop = button_->mapTo(form_.get(), QPoint(10, 1));
        QVERIFY_PIXEL(image, buttonTop.x(), buttonTop.y(), kSkin.buttonNormalTop);
        const QPoint buttonBottom = button_->mapTo(form_.get(), QPoint(10, 29));
        QVERIFY_PIXEL(image, buttonBottom.x(), buttonBottom.y(), kSkin.buttonNormalBottom);
    }

    void buttonTurnsHotUnderTheMouse() {
        const auto* skinner = button_->findChild<ButtonSkinner*>();
        QVERIFY(skinner);
        // Sent straight to the button, so the test does not need to move the real pointer.
        QEnterEvent enter(QPointF(20, 15), button_->mapToGlobal(QPointF(20, 15)),
                          button_->mapToGlobal(QPointF(20, 15)));
        QApplication::sendEvent(button_, &enter);
        ZORIVEL_TRY_COMPARE(skinner->hoverFade().level(), 1.0);
        const QPoint top = button_->mapTo(form_.get(), QPoint(10, 1));
        const QPoint bottom = button_->mapTo(form_.get(), QPoint(10, 29));
        // The fade level is already 1 here, but the repaint it asks for may still be pending.
        ZORIVEL_TRY_VERIFY(nearColour(onScreen(*form_).pixelColor(top), kSkin.buttonHotTop));
        QVERIFY_PIXEL(onScreen(*form_), bottom.x(), bottom.y(), kSkin.buttonHotBottom);
        const QRect caption(button_->mapTo(form_.get(), QPoint(80, 8)), QSize(113, 15));
        QVERIFY(countPixels(onScreen(*form_), caption, kSkin.buttonHotText) > 20);
    }

    void barShowsWholeBlocksAndRepaintsOnlyWhenTheyChange() {
        bar_->setMax(100);
        // Blocks are the position's share of 38, to the nearest whole: 50 gives 19.0, 51 gives
        // 19.38 and so still 19, and 53 gives 20.14 and so 20.
        bar_->setPosition(50);  // 19 of 38 blocks
        // Indexes start at 0, so the 19th and last filled block is number 18 and the first empty
        // one is number 19.
        const QPoint lastFilled = bar_->mapTo(form_.get(), blockRect(bar_->rect(), 18).center());
        const QPoint firstEmpty = bar_->mapTo(form_.get(), blockRect(bar_->rect(), 19).center());
        ZORIVEL_TRY_VERIFY(onScreen(*form_).pixelColor(lastFilled).blue() > 150);
        QVERIFY_PIXEL(onScreen(*form_), firstEmpty.x(), firstEmpty.y(), kSkin.gaugeTrough);

        // The counters start only after the bar's first change has reached the screen, so that
        // repaint is not counted.
        PaintCounter barPaints(bar_);
        PaintCounter boxPaints(box_->viewport());
        bar_->setPosition(51);  // still 19 blocks
        // The box's repaint serves as a marker: once it has arrived, a repaint of the bar
        // requested before it would have arrived too, so a count of 0 shows that none was
        // requested.
        box_->viewport()->update();
        ZORIVEL_TRY_COMPARE(boxPaints.count, 1);
        QCOMPARE(barPaints.count, 0);

        bar_->setPosition(53);  // 20 blocks
        ZORIVEL_TRY_COMPARE(barPaints.count, 1);
        ZORIVEL_TRY_VERIFY(onScreen(*form_).pixelColor(firstEmpty).blue() > 150);

        bar_->setMax(0);  // an empty range shows the trough only
        // Reads a block that was filled until now, so the check fails if the bar keeps its old
        // picture.
        ZORIVEL_TRY_VERIFY(nearColour(onScreen(*form_).pixelColor(lastFilled), kSkin.gaugeTrough));
    }

    // Right to left, the bar fills from the right as the title bar and the
    // rest of the window mirror: the blocks are those of the left-to-right
    // bar, mirrored.
    void barFillsFromTheRightInARightToLeftWindow() {
        bar_->setMax(100);
        // 25 percent of 38 is 9.5, which rounds up to 10.
        bar_->setPosition(25);  // 10 of 38 blocks
        const QPoint corner = bar_->mapTo(form_.get(), QPoint(0, 0));
        const int middle = corner.y() + 6;
        // Takes a new picture on each call, so that the waiting checks below see the bar change.
        const auto runs = [&] {
            return blockRuns(onScreen(*form_), middle, corner.x(), corner.x() + bar_->width());
        };
        ZORIVEL_TRY_COMPARE(runs().size(), 10);
        const QList<BlockRun> leftToRight = runs();
        QVERIFY(leftToRight.first().start - corner.x() < 10);

        form_->setLayoutDirection(Qt::RightToLeft);
        // Tells the two directions apart: in a bar 273 wide the tenth block covers 67 to 71 from
        // the left, and its mirror image, now the leftmost, starts at 273 - 72 = 201.
        ZORIVEL_TRY_VERIFY(runs().first().start - corner.x() > 100);
        const QList<BlockRun> rightToLeft = runs();
        QCOMPARE(rightToLeft.size(), 10);
        for (qsizetype i = 0; i < 10; ++i) {
            const BlockRun& a = leftToRight[i];
            // Both lists run from left to right on the screen, so the first block of one matches
            // the last of the other.
            const BlockRun& b = rightToLeft[9 - i];
            // x maps to (left + right − 1) − x across the bar.
            const int mirroredStart = 2 * corner.x() + bar_->width() - (a.start + a.length);
            // For example, the block covering 4 to 8 in a bar 273 wide moves to start at 273 - 9 =
            // 264.
            QCOMPARE(b.start, mirroredStart);
            QCOMPARE(b.length, a.length);
        }
        form_->setLayoutDirection(Qt::LeftToRight);
    }

    // Run again at fractional scales (QT_SCALE_FACTOR): the full bar, drawn
    // in the window as for the screen, shows 38 blocks of one width and one
    // gap in device pixels.
    void fullBarIsEvenOnScreen() {
        bar_->setMax(100);
        bar_->setPosition(100);
        const double ratio = form_->devicePixelRatio();
        const QPoint corner = bar_->mapTo(form_.get(), QPoint(0, 0));
        // blockRuns works on device pixels while mapTo gives logical ones, so the row and both
        // ends are scaled by the ratio. The 6 is half of the bar's height.
        const int middle = static_cast<int>((corner.y() + 6) * ratio);
        const int left = static_cast<int>(corner.x() * ratio);
        const int right = static_cast<int>((corner.x() + bar_->width()) * ratio);
        ZORIVEL_TRY_COMPARE(blockRuns(form_->grab().toImage(), middle, left, right).size(), 38);
        const QString uneven =
            unevenBlocks(blockRuns(form_->grab().toImage(), middle, left, right), 38);
        QVERIFY2(uneven.isEmpty(), qPrintable(uneven));
    }

    // The box hides its selection while it has no focus: the box then shows
    // as if nothing were selected, and the same selection shows again once
    // the focus is back.
    void boxHidesItsSelectionWithoutFocus() {
        box_->setFocus();
        box_->insertPlainText(QStringLiteral("Тише едешь — дальше будешь"));
        const QRect area(box_->mapTo(form_.get(), QPoint(0, 0)), box_->size());
        const auto shown = [&] { return onScreen(*form_).copy(area); };

        button_->setFocus();
        QVERIFY(!box_->hasFocus());
        QCoreApplication::processEvents();  // the caret's last frame gone
        // The reference picture: text in the box, no focus and nothing selected yet.
        const QImage unselected = shown();
        box_->selectAll();
        const QString selected = box_->textCursor().selectedText();
        // Without a real selection the comparison below would hold trivially.
        QVERIFY(!selected.isEmpty());
        QCoreApplication::processEvents();
        QCOMPARE(shown(), unselected);

        box_->setFocus();
        ZORIVEL_TRY_VERIFY(shown() != unselected);
        const QColor highlight = box_->palette().color(QPalette::Active, QPalette::Highlight);
        const int highlighted = countPixels(shown(), QRect(QPoint(0, 0), area.size()), highlight, 8);
        // The returning caret alone would make the pictures differ, so the highlight colour itself
        // is counted as well.
        QVERIFY2(highlighted > 300, qPrintable(QString::number(highlighted)));

        button_->setFocus();
        ZORIVEL_TRY_COMPARE(shown(), unselected);
        // Losing the focus hides the selection but does not clear it.
        QCOMPARE(box_->textCursor().selectedText(), selected);
        box_->setFocus();
        ZORIVEL_TRY_COMPARE(countPixels(shown(), QRect(QPoint(0, 0), area.size()), highlight, 8),
                     highlighted);
    }

    // The box's own menu, in the window's language, with each item greyed
    // where it would do nothing.
    void boxMenuGreysWhatWouldDoNothing_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("selectAll");
        QTest::addColumn<bool>("clipboardHoldsText");
        // The order is undo, cut, copy, paste, delete, select all. Select all is greyed both in an
        // empty box and when everything is already selected.
        QTest::addColumn<QList<bool>>("enabled");  // in the order of the items
        QTest::newRow("empty box, empty clipboard")
            << QString() << false << false << QList<bool>{false, false, false, false, false, false};
        QTest::newRow("empty box, text to paste")
            << QString() << false << true << QList<bool>{false, false, false, true, false, false};
        QTest::newRow("typed text, nothing selected")
            << QStringLiteral("Тише едешь") << false << false
            << QList<bool>{true, false, false, false, false, true};
        QTest::newRow("typed text, all selected")
            << QStringLiteral("Тише едешь") << true << true
            << QList<bool>{true, true, true, true, true, false};
    }
    void boxMenuGreysWhatWouldDoNothing() {
        QFETCH(QString, text);
        QFETCH(bool, selectAll);
        QFETCH(bool, clipboardHoldsText);
        QFETCH(QList<bool>, enabled);
        // The clipboard is shared by the whole process, so each row sets it, also to empty, before
        // the menu opens.
        QApplication::clipboard()->setText(clipboardHoldsText ? QStringLiteral("дальше") : QString());
        box_->setFocus();
        // An empty box must stay untouched: typing and deleting would leave something to undo and
        // enable the first item.
        if (!text.isEmpty()) {
            QTest::keyClicks(box_, QStringLiteral("x"));  // typed: something to undo
            box_->insertPlainText(text);
        }
        if (selectAll) {
            box_->selectAll();
        }
        QMenu* menu = openBoxMenu();
        QVERIFY(menu);
        // The object name shows that this is the skin's menu and not the standard one of the text
        // edit.
        QCOMPARE(menu->objectName(), QStringLiteral("skinEditPopup"));
        const QStringList names{QStringLiteral("Отменить"),   QStringLiteral("Вырезать"),
                                QStringLiteral("Копировать"), QStringLiteral("Вставить"),
                                QStringLiteral("Удалить"),    QStringLiteral("Выделить всё")};
        QList<MenuItem> expected;
        for (qsizetype i = 0; i < names.size(); ++i) {
            expected.append({names[i], enabled[i]});
        }
        const QList<MenuItem> items = itemsOf(*menu);
        // Comparing whole lists also catches a missing, extra or misplaced item.
        QVERIFY2(items == expected, qPrintable(describeItems(items)));
        menu->close();
    }

    // Удалить and Выделить всё do what they say; the menu goes once used.
    void boxMenuItemsAct() {
        box_->setFocus();
        box_->insertPlainText(QStringLiteral("Тише едешь — дальше будешь"));
        QMenu* menu = openBoxMenu();
        QVERIFY(menu);
        const auto item = [](QMenu* in, const QString& text) {
            for (QAction* action : in->actions()) {
                if (QString(action->text()).remove(u'&') == text) {
                    return action;
                }
            }
            // The cast gives both return statements the same type, which the lambda's deduced
            // return type requires.
            return static_cast<QAction*>(nullptr);
        };
        item(menu, QStringLiteral("Выделить всё"))->trigger();
        // selectedText() separates paragraphs with its own character instead of a newline, so this
        // comparison suits text of a single line.
        QCOMPARE(box_->textCursor().selectedText(), box_->toPlainText());
        menu->close();
        // trigger() runs the action without a click, so the menu has to be closed by hand. It must
        // be gone before the next one opens, as openBoxMenu() returns whichever popup is active.
        ZORIVEL_TRY_VERIFY(QApplication::activePopupWidget() == nullptr);
        menu = openBoxMenu();
        QVERIFY(menu);
        // Deletes the selection that Выделить всё left in the box.
        item(menu, QStringLiteral("Удалить"))->trigger();
        QCOMPARE(box_->toPlainText(), QString());
    }

    // The box's frame, its caret as the focus cue, its selection and its
    // menu look the same under any application style: only the skin draws
    // them.
    void boxAndItsMenuLookTheSameUnderEveryStyle() {
        // The name is kept and not the pointer, because setStyle destroys the previous style when
        // it takes over the new one.
        const QString before = QApplication::style()->name();
        QApplication::setCursorFlashTime(0);  // the caret steady, so that frames compare
        box_->setFocus();
        box_->insertPlainText(QStringLiteral("Тише едешь — дальше будешь"));
        box_->selectAll();
        QList<QImage> boxes;
        QList<QImage> menus;
        for (const QString& style : {QStringLiteral("Fusion"), QStringLiteral("Windows")}) {
            QApplication::setStyle(QStyleFactory::create(style));
            // Makes sure the switch took place; otherwise two pictures under the same style would
            // match and prove nothing.
            QCOMPARE(QApplication::style()->name().toLower(), style.toLower());
            form_->repaint();
            boxes.append(box_->grab().toImage());
            QMenu* menu = openBoxMenu();
            QVERIFY(menu);
            QVERIFY(QTest::qWaitForWindowExposed(menu));
            menus.append(menu->grab().toImage());
            menu->close();
            ZORIVEL_TRY_VERIFY(QApplication::activePopupWidget() == nullptr);
        }
        // Restored before the pictures are compared, since a failed comparison leaves the function
        // and would pass the changed style on to later tests.
        QApplication::setStyle(QStyleFactory::create(before));
        QCOMPARE(boxes[0], boxes[1]);
        QCOMPARE(menus[0], menus[1]);
        // And it is the skin that draws them: the frame's line round the
        // box, the menu on the window's grey inside the frame's border.
        QVERIFY_PIXEL(boxes[0], 0, 60, kSkin.editBorder);
        // The frame's line is one pixel wide: column 0 has its colour and column 1 already the
        // box's background.
        QVERIFY_PIXEL(boxes[0], 1, 60, kSkin.editBackground);
        QVERIFY_PIXEL(menus[0], 0, 10, kSkin.frameBorder);
        QVERIFY_PIXEL(menus[0], 3, menus[0].height() / 2, kSkin.formBackground);
        // Shows that the matching pictures do contain the highlighted selection.
        QVERIFY(countPixels(boxes[0], box_->rect(), kSkin.editSelection, 8) > 300);
    }

private:
    // Owns the window and, through it, the controls that the plain pointers below refer to.
    std::unique_ptr<TForm1> form_;
    TsButton* button_ = nullptr;
    TsRichEdit* box_ = nullptr;
    TsProgressBar* bar_ = nullptr;
    QWidget* client_ = nullptr;
};

QTEST_MAIN(SkinnedWindowTest)
#include "skinned_window_test.moc"

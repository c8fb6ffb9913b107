/*
 * Checks what assistive technology sees of the window by querying Qt's accessibility interfaces
 * inside the test process. Most cases build a form pointed at a closed port, so no server is
 * needed, find a widget by its object name and compare its role, name and state. The progress bar
 * is tested alone, without a form. Object names and the Russian texts are matched exactly, so
 * renaming a widget or rewording a caption fails here.
 */
#include <QAccessible>
#include <QKeySequence>
#include <QMenu>
#include <QTest>

#include "closed_port.h"
#include "tests/support/qt_try.h"
#include "window/Unit1.h"
#include "window/controls/ts_progress_bar.h"
#include "window/chrome/system_menu.h"
#include "window/chrome/title_bar.h"

using zorivel::window::TForm1;
using zorivel::controls::TsProgressBar;

class AccessibilityTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before the test of the same name and runs that test once per row. The
    // column names must match the QFETCH names there.
    void controlsCarryNamesAndDescriptions_data() {
        QTest::addColumn<QString>("objectName");
        QTest::addColumn<QAccessible::Role>("role");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");

        QTest::newRow("button") << QStringLiteral("sButton1") << QAccessible::Button
                                << QStringLiteral("Сгенерировать")
                                << QStringLiteral(
                                       "Загружает новое изречение и показывает его в поле над "
                                       "кнопкой");
        QTest::newRow("box") << QStringLiteral("sRichEdit1") << QAccessible::EditableText
                             << QStringLiteral("Изречение")
                             << QStringLiteral(
                                    "Изречение в первой строке, его автор во второй; поле пусто, "
                                    "если изречение загрузить не удалось");
        QTest::newRow("bar") << QStringLiteral("sProgressBar1") << QAccessible::ProgressBar
                             << QStringLiteral("Загрузка изречения")
                             << QStringLiteral(
                                    "Показывает, какая часть страницы с изречением уже загружена");
    }

    void controlsCarryNamesAndDescriptions() {
        QFETCH(QString, objectName);
        QFETCH(QAccessible::Role, role);
        QFETCH(QString, name);
        QFETCH(QString, description);
        TForm1 form(closedPortUrl());
        form.show();
        auto* control = form.findChild<QWidget*>(objectName);
        // QVERIFY returns from the test on failure, so a missing widget is reported here and not
        // dereferenced below.
        QVERIFY(control);

        // Qt keeps ownership of the interface; the test must not delete it.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), role);
        QCOMPARE(accessible->text(QAccessible::Name), name);
        QCOMPARE(accessible->text(QAccessible::Description), description);
    }

    // The bar only follows the download: a screen reader reads its value
    // (the position in its range, what Orca gives as a percentage) and the
    // share loaded as its text, and can set neither nor act on the bar.
    void theBarIsReadOnlyAndReadsTheShareLoaded() {
        TsProgressBar bar;
        bar.setMax(200);
        bar.setPosition(50);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&bar);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::ProgressBar);
        QAccessibleValueInterface* value = accessible->valueInterface();
        QVERIFY(value);
        QCOMPARE(value->currentValue().toInt(), 50);
        QCOMPARE(value->minimumValue().toInt(), 0);
        QCOMPARE(value->maximumValue().toInt(), 200);
        // The write through the interface must be ignored: the position stays 50, not 150.
        value->setCurrentValue(150);
        QCOMPARE(bar.position(), 50);
        // A missing action interface and one with an empty list both count as having nothing to
        // act on.
        QVERIFY(accessible->actionInterface() == nullptr ||
                accessible->actionInterface()->actionNames().isEmpty());
        QVERIFY(accessible->editableTextInterface() == nullptr);
        QVERIFY(accessible->state().readOnly);
        QAccessibleTextInterface* text = accessible->textInterface();
        QVERIFY(text);
        // The value interface gives the raw position, the text gives the share: 50 of 200 is 25 %.
        QCOMPARE(text->text(0, text->characterCount()), QStringLiteral("25 %"));
        QCOMPARE(accessible->text(QAccessible::Value), QStringLiteral("25 %"));

        // An empty range must read as 0 % and not divide by zero. The text interface obtained
        // earlier is reused, so it has to follow the bar's current state.
        bar.setMax(0);
        QCOMPARE(text->text(0, text->characterCount()), QStringLiteral("0 %"));
    }

    // What a press brought is told to screen readers by a notification of
    // the window that is never drawn (what Orca makes of it is checked on a
    // desktop, by Orca itself).
    void theSayingsNoticeIsANotificationNeverDrawn() {
        TForm1 form(closedPortUrl());
        form.show();
        form.activateWindow();
        // Activation is up to the window system and comes later, so the test waits for it before
        // looking at the notice.
        QVERIFY(QTest::qWaitForWindowActive(&form));
        auto* notice = form.findChild<QWidget*>(QStringLiteral("screenReaderNotice"));
        QVERIFY(notice);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(notice);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::Notification);
        // The notice must be reachable through accessibility although it is hidden and has no
        // area.
        QVERIFY(!notice->isVisible());
        QCOMPARE(notice->size(), QSize(0, 0));
    }

    // The skinned window reads as a window named by its caption; its close
    // box as a push button that says what it does; its system menu as a
    // menu of the items it shows, greyed where they are.
    void windowCloseBoxAndSystemMenuReadAsWhatTheyAre() {
        TForm1 form(closedPortUrl());
        form.show();
        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&form);
        QVERIFY(window);
        QCOMPARE(window->role(), QAccessible::Window);
        QCOMPARE(window->text(QAccessible::Name), QStringLiteral("Зоривель"));

        auto* closeBox = form.findChild<QWidget*>(QStringLiteral("skinCloseBox"));
        QVERIFY(closeBox);
        QAccessibleInterface* close = QAccessible::queryAccessibleInterface(closeBox);
        QCOMPARE(close->role(), QAccessible::Button);
        QCOMPARE(close->text(QAccessible::Name), QStringLiteral("Закрыть"));
        QVERIFY(close->actionInterface());
        // Assistive tools press a button through this named action, so its absence would leave the
        // close box unusable to them.
        QVERIFY(close->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::pressAction()));

        // The icon that opens the menu is a button of that name.
        auto* icon = form.findChild<QWidget*>(QStringLiteral("skinSystemMenuIcon"));
        QVERIFY(icon);
        QAccessibleInterface* accessibleIcon = QAccessible::queryAccessibleInterface(icon);
        QCOMPARE(accessibleIcon->role(), QAccessible::Button);
        QCOMPARE(accessibleIcon->text(QAccessible::Name), QStringLiteral("Системное меню"));
        QVERIFY(accessibleIcon->actionInterface());
        auto* titleBar = form.findChild<zorivel::chrome::TitleBar*>();
        QVERIFY(titleBar);
        QCOMPARE(icon->geometry(), titleBar->iconRect());
        // The press goes through the accessibility interface and sends no mouse event, so it shows
        // that the icon can be used without a pointer. The menu is then waited for, not expected
        // at once.
        accessibleIcon->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QMenu* menu = titleBar->systemMenu();
        ZORIVEL_TRY_VERIFY(menu->isVisible());
        QAccessibleInterface* accessibleMenu = QAccessible::queryAccessibleInterface(menu);
        QCOMPARE(accessibleMenu->role(), QAccessible::PopupMenu);
        QCOMPARE(accessibleMenu->text(QAccessible::Name), QStringLiteral("Системное меню"));
        // The empty name stands for the separator. Names and enabled flags share an index: entries
        // 1 and 6 are the two that can be chosen.
        const QStringList names{
            "Восстановить", "Переместить", "Размер", "Свернуть", "Развернуть", "", "Закрыть"};
        const QList<bool> enabled{false, true, false, false, false, false, true};
        // Checked before the loop, because a longer menu would make names[i] run past the end of
        // the list.
        QCOMPARE(accessibleMenu->childCount(), names.size());
        for (int i = 0; i < accessibleMenu->childCount(); ++i) {
            QAccessibleInterface* item = accessibleMenu->child(i);
            QCOMPARE(item->role(),
                     names[i].isEmpty() ? QAccessible::Separator : QAccessible::MenuItem);
            QCOMPARE(item->text(QAccessible::Name), names[i]);
            // A separator's enabled state is not compared, so its entry in `enabled` just keeps
            // the two lists aligned.
            if (!names[i].isEmpty()) {
                QCOMPARE(!item->state().disabled, enabled[i]);
            }
        }
        // Child 6 is the last of the seven entries, the closing one. The shortcut is compared in
        // the platform's own notation, as NativeText spells it.
        QCOMPARE(accessibleMenu->child(6)->text(QAccessible::Accelerator),
                 QKeySequence(Qt::ALT | Qt::Key_F4).toString(QKeySequence::NativeText));
        menu->close();
    }
};

// Supplies main() with the application object that widgets need. The .moc include below is
// required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(AccessibilityTest)
#include "accessibility_test.moc"

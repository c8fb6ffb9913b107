#include <QAccessible>
#include <QTest>

#include "window/Unit1.h"
#include "window/controls/ts_progress_bar.h"
#include "closed_port.h"

class AccessibilityTest : public QObject {
    Q_OBJECT

private slots:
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
        QVERIFY(control);

        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), role);
        QCOMPARE(accessible->text(QAccessible::Name), name);
        QCOMPARE(accessible->text(QAccessible::Description), description);
    }

    void theBarReadsItsRangeAndPosition() {
        TsProgressBar bar;
        bar.setMax(200);
        bar.setPosition(50);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&bar);
        QVERIFY(accessible);
        QAccessibleValueInterface* value = accessible->valueInterface();
        QVERIFY(value);
        QCOMPARE(value->minimumValue().toInt(), 0);
        QCOMPARE(value->maximumValue().toInt(), 200);
        QCOMPARE(value->currentValue().toInt(), 50);
        QCOMPARE(accessible->text(QAccessible::Value), QStringLiteral("25 %"));

        // Only the download moves the bar.
        value->setCurrentValue(150);
        QCOMPARE(bar.position(), 50);

        bar.setMax(0);
        QCOMPARE(value->currentValue().toInt(), 0);
        QCOMPARE(accessible->text(QAccessible::Value), QStringLiteral("0 %"));
    }
};

QTEST_MAIN(AccessibilityTest)
#include "accessibility_test.moc"

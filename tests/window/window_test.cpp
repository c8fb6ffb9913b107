#include <QAbstractButton>
#include <QApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include "closed_port.h"
#include "tests/support/qt_try.h"
#include "window/Unit1.h"
#include "window/controls/ts_button.h"
#include "window/controls/ts_progress_bar.h"
#include "window/controls/ts_rich_edit.h"

using zorivel::window::TForm1;
using zorivel::controls::TsButton;
using zorivel::controls::TsProgressBar;
using zorivel::controls::TsRichEdit;

class WindowTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        form_ = std::make_unique<TForm1>(closedPortUrl());
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
        form_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    }
    void cleanup() { form_.reset(); }

    void fixedSizeCentredWithCloseBoxOnly() {
        QCOMPARE(form_->windowTitle(), QStringLiteral("Зоривель"));
        // The skin's title bar and border lie around the client area, which
        // keeps the definition's size; the whole window is fixed.
        const auto* client = form_->findChild<QWidget*>(QStringLiteral("skinClientArea"));
        QVERIFY(client);
        QCOMPARE(client->size(), QSize(281, 210));
        QCOMPARE(form_->minimumSize(), form_->size());
        QCOMPARE(form_->maximumSize(), form_->size());

        // One title bar, the skin's, with the close box only: the platform
        // window is asked for no frame, and for no hint that would make Qt
        // frame it all the same.
        const Qt::WindowFlags flags = form_->windowHandle()->flags();
        QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
        for (const Qt::WindowType hint :
             {Qt::CustomizeWindowHint, Qt::WindowTitleHint, Qt::WindowSystemMenuHint,
              Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint,
              Qt::WindowCloseButtonHint}) {
            QVERIFY2(!flags.testFlag(hint), qPrintable(QString::number(hint, 16)));
        }
        const auto* closeBox = form_->findChild<QAbstractButton*>(QStringLiteral("skinCloseBox"));
        QVERIFY(closeBox);
        QCOMPARE(closeBox->toolTip(), QStringLiteral("Закрыть"));

        const QRect display = QGuiApplication::primaryScreen()->geometry();
        const QPoint offCentre = form_->frameGeometry().center() - display.center();
        QVERIFY2(offCentre.manhattanLength() <= 2, "the window is not centred");

        QVERIFY(form_->windowIcon().availableSizes().contains(QSize(32, 32)));

        // At a higher resolution the whole window scales as one: the sizes
        // above stay in logical pixels and the device pixels grow with them.
        const double scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
                                 ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble()
                                 : 1.0;
        QCOMPARE(form_->devicePixelRatio(), scale);
    }

    void controlsInTheirPlaces() {
        const auto* button = form_->findChild<TsButton*>(QStringLiteral("sButton1"));
        const auto* box = form_->findChild<TsRichEdit*>(QStringLiteral("sRichEdit1"));
        const auto* bar = form_->findChild<TsProgressBar*>(QStringLiteral("sProgressBar1"));
        QVERIFY(button && box && bar);
        QCOMPARE(button->geometry(), QRect(4, 176, 273, 31));
        QCOMPARE(button->text(), QStringLiteral("Сгенерировать"));
        QCOMPARE(box->geometry(), QRect(4, 4, 273, 153));
        QVERIFY(box->toPlainText().isEmpty());
        QCOMPARE(box->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(box->lineWrapMode(), QTextEdit::WidgetWidth);
        QVERIFY(!box->isReadOnly());
        QCOMPARE(bar->geometry(), QRect(4, 160, 273, 12));
        QCOMPARE(bar->max(), 100);
        QCOMPARE(bar->position(), 0);
    }

    void tabAlternatesBetweenButtonAndBox() {
        auto* button = form_->findChild<TsButton*>(QStringLiteral("sButton1"));
        auto* box = form_->findChild<TsRichEdit*>(QStringLiteral("sRichEdit1"));
        QCOMPARE(QApplication::focusWidget(), button);
        QTest::keyClick(button, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), box);
        QTest::keyClick(box, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), button);
        QTest::keyClick(button, Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), box);
        // Tab left the box: no tab character went in.
        QVERIFY(box->toPlainText().isEmpty());
    }

    void enterAndSpacePressTheButton_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }
    void enterAndSpacePressTheButton() {
        QFETCH(int, key);
        auto* button = form_->findChild<TsButton*>(QStringLiteral("sButton1"));
        auto* box = form_->findChild<TsRichEdit*>(QStringLiteral("sRichEdit1"));
        box->setPlainText(QStringLiteral("left from before"));
        QSignalSpy finished(form_.get(), &TForm1::pressFinished);
        QTest::keyClick(button, static_cast<Qt::Key>(key));
        // The press cleared the box at once; the request against a closed
        // port then fails and leaves it empty.
        QVERIFY(box->toPlainText().isEmpty());
        ZORIVEL_TRY_COMPARE(finished.count(), 1);
        QVERIFY(box->toPlainText().isEmpty());
    }

private:
    std::unique_ptr<TForm1> form_;
};

QTEST_MAIN(WindowTest)
#include "window_test.moc"

/*
 * Checks the error line from both ends: a press against a closed port, with the window's discarded
 * errors sent to a string stream, and the function that flattens a message to one line, called
 * directly. The press runs through the event loop, so the results are read after pressFinished.
 */
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <sstream>
#include <string>

#include "closed_port.h"
#include "retrieval/error_line.h"
#include "window/Unit1.h"
#include "window/controls/ts_button.h"
#include "window/controls/ts_rich_edit.h"
#include "window/verbose_errors.h"

using zorivel::window::TForm1;
using zorivel::controls::TsButton;
using zorivel::controls::TsRichEdit;

class VerboseTest : public QObject {
    Q_OBJECT

private slots:
    void aDiscardedErrorIsOneLineOnStandardErrorAndTheBoxStaysEmpty() {
        const QString url = QString::fromStdString(closedPortUrl());
        TForm1 form(url.toStdString());
        std::ostringstream err;
        zorivel::window::reportDiscardedErrors(form, err);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto* button = form.findChild<TsButton*>(QStringLiteral("sButton1"));
        auto* box = form.findChild<TsRichEdit*>(QStringLiteral("sRichEdit1"));
        QSignalSpy finished(&form, &TForm1::pressFinished);

        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(finished.wait(10'000));

        QVERIFY(box->toPlainText().isEmpty());
        const std::string written = err.str();
        const std::string hostAndPort = url.mid(7, url.indexOf('/', 7) - 7).toStdString();
        QVERIFY2(written.starts_with("zorivel: cannot connect to " + hostAndPort + ": "),
                 written.c_str());
        QCOMPARE(std::count(written.begin(), written.end(), '\n'), 1);
        QVERIFY(written.ends_with('\n'));
        // Still silent on the screen: no message box or other window.
        QCOMPARE(QApplication::topLevelWidgets().size(), 1);
    }

    void anErrorWithLineBreaksStaysOneLine() {
        // Each control character becomes one space, so CR LF leaves two, while the tab and 0x7F
        // leave one each.
        QCOMPARE(zorivel::oneLine("bad\r\nanswer\tfrom\x7F"
                                  "server"),
                 std::string("bad  answer from server"));
    }
};

QTEST_MAIN(VerboseTest)
#include "verbose_test.moc"

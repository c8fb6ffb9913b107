// The window fetching over https:// from a real TLS peer with certificates
// made at test time: a trusted server shows the saying; a certificate for
// another name and an until-close page cut without close_notify leave the
// box empty, silently, with the one line under --verbose.
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <sstream>
#include <string>

#include "tests/support/nginx_process.h"
#include "tests/support/saying_page.h"
#include "tests/support/scripted_server.h"
#include "tests/support/tls_scripted_server.h"
#include "window/Unit1.h"
#include "window/controls/ts_button.h"
#include "window/controls/ts_rich_edit.h"
#include "window/verbose_errors.h"

using zorivel::window::TForm1;
using zorivel::controls::TsButton;
using zorivel::controls::TsRichEdit;

using zorivel::testing::TlsScript;
using zorivel::testing::TlsScriptedServer;

// Each row of press() starts its own server and window, so rows share nothing but the
// SSL_CERT_FILE setting made once in initTestCase(). A row differs by the certificate the server
// presents and by whether it cuts the page short.
class TlsWindowTest : public QObject {
    Q_OBJECT

    const std::string saying = "Тише едешь — дальше будешь.";
    const std::string author = "Пословица";

    std::string pki(const std::string& name) {
        return (zorivel::testing::testPki() / name).string();
    }

private slots:
    // Runs before any row; when the certificates are missing, the failure here makes Qt Test skip
    // press() altogether.
    void initTestCase() {
        QVERIFY2(!zorivel::testing::testPki().empty(), "the test certificates could not be made");
        // The window fetches inside this process, so the variable has to be set before the first
        // press checks a certificate.
        qputenv("SSL_CERT_FILE", QByteArray::fromStdString(pki("ca.pem")));
    }

    // An empty error means the saying must be shown and nothing reported; otherwise it is a piece
    // the reported line must contain.
    void press_data() {
        QTest::addColumn<QString>("chain");
        QTest::addColumn<bool>("cut");
        QTest::addColumn<QString>("error");
        QTest::newRow("trusted") << "ecdsa" << false << "";
        QTest::newRow("wrong name")
            << "other-name" << false
            << "zorivel: certificate of localhost is not valid for that name (it is for "
               "other.example)\n";
        QTest::newRow("until-close page cut without close_notify")
            << "ecdsa" << true << "closed the connection without ending TLS (no close_notify)";
    }

    void press() {
        QFETCH(QString, chain);
        QFETCH(bool, cut);
        QFETCH(QString, error);
        const std::string page = zorivel::testing::sayingPage(saying, author);
        TlsScript script = TlsScript().awaitRequest();
        // With no length in the header the body lasts until the connection closes, and here its
        // final 80 bytes are missing. The absent close_notify is what tells this page from a
        // complete one.
        if (cut)
            script.send("HTTP/1.1 200 OK\r\n\r\n" + page.substr(0, page.size() - 80)).cut();
        else
            script.send(zorivel::testing::okResponse(page));
        // One name selects both files: "ecdsa" gives ecdsa.chain.pem and ecdsa.key.
        TlsScriptedServer server(
            {script}, {pki(chain.toStdString() + ".chain.pem"), pki(chain.toStdString() + ".key")});

        TForm1 form(server.url());
        std::ostringstream err;
        // Connected before the click, so that a failed press finds err ready to take its line.
        zorivel::window::reportDiscardedErrors(form, err);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto* button = form.findChild<TsButton*>(QStringLiteral("sButton1"));
        auto* box = form.findChild<TsRichEdit*>(QStringLiteral("sRichEdit1"));
        // The spy must exist before the click, or an early pressFinished would be missed and the
        // wait would time out.
        QSignalSpy finished(&form, &TForm1::pressFinished);
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(finished.wait(20'000));

        const std::string written = err.str();
        if (error.isEmpty()) {
            QVERIFY2(written.empty(), written.c_str());
            QCOMPARE(box->toPlainText(),
                     QString::fromStdString(saying) + '\n' + QString::fromStdString(author) + '\n');
        } else {
            // Never a cut saying, never a message on the screen.
            QVERIFY(box->toPlainText().isEmpty());
            QVERIFY2(written.starts_with("zorivel: ") &&
                         written.find(error.toStdString()) != std::string::npos,
                     written.c_str());
            QCOMPARE(std::count(written.begin(), written.end(), '\n'), 1);
            // The form itself is the one top-level widget; a message box would make it two.
            QCOMPARE(QApplication::topLevelWidgets().size(), 1);
        }
    }
};

QTEST_MAIN(TlsWindowTest)
#include "tls_window_test.moc"

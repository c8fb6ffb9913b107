/*
 * Runs the sayings server as a child process and asks it for sayings through the window and
 * through the terminal program, comparing what they show with the collection file behind the
 * server. initTestCase writes a collection of one entry that two tests share; the others use the
 * bundled file or write their own. Each test starts its own server and checks that it has an
 * address before any client is built on it. The window's text is read back paragraph by paragraph,
 * the saying in the first and the author in the second.
 */
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextFragment>
#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "window/Unit1.h"
#include "window/controls/ts_button.h"
#include "window/controls/ts_rich_edit.h"
#include "tests/support/sayings_server_process.h"

using zorivel::window::TForm1;
using zorivel::controls::TsButton;
using zorivel::controls::TsRichEdit;

using zorivel::testing::ChildProcess;
using zorivel::testing::SayingsServerProcess;

namespace {

using namespace std::chrono_literals;

const QString kSaying = QStringLiteral("Тише едешь — дальше будешь.");
const QString kAuthor = QStringLiteral("Народная пословица");

using Entry = std::pair<QString, QString>;

// The entries of a collection file: saying TAB author, '#' starts a comment.
std::vector<Entry> entriesOf(const QString& path) {
    std::vector<Entry> entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return entries;
    }
    // A line end at the end of the file leaves an empty last piece, which is skipped like a blank
    // line.
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).remove(u'\r');
        if (line.isEmpty() || line.startsWith(u'#')) {
            continue;
        }
        // Without a tab the index is -1, and both halves become the whole line.
        const qsizetype tab = line.indexOf(u'\t');
        entries.emplace_back(line.left(tab), line.mid(tab + 1));
    }
    return entries;
}

// One paragraph's text, size and colour, when it is formatted as one run.
struct Line {
    QString text;
    double points = 0;
    QColor color;
};

Line lineOf(const TsRichEdit& box, int paragraph) {
    const QTextBlock block = box.document()->findBlockByNumber(paragraph);
    Line line{block.text(), 0, {}};
    // An empty paragraph has no fragment to read a format from, so its size stays 0 and its colour
    // invalid. Otherwise the first fragment speaks for the paragraph.
    if (block.begin() != block.end()) {
        const QTextCharFormat format = block.begin().fragment().charFormat();
        line.points = format.fontPointSize();
        line.color = format.foreground().color();
    }
    return line;
}

}  // namespace

class SayingsEndToEndTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the tests. The file is closed as the function returns, so its text is on
    // disk before a server reads it.
    void initTestCase() {
        QVERIFY(directory_.isValid());
        collection_ = directory_.filePath(QStringLiteral("one.tsv"));
        QFile file(collection_);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("# one saying only\n%1\t%2\n").arg(kSaying, kAuthor).toUtf8());
    }

    void windowShowsTheSayingInItsFormats() {
        SayingsServerProcess server(ZORIVEL_SAYINGS_SERVER, collection_.toStdString());
        QVERIFY2(!server.url().empty(), server.errors().c_str());
        TForm1 form(server.url());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto* box = form.findChild<TsRichEdit*>(QStringLiteral("sRichEdit1"));
        QSignalSpy finished(&form, &TForm1::pressFinished);

        QTest::mouseClick(form.findChild<TsButton*>(QStringLiteral("sButton1")), Qt::LeftButton);
        QVERIFY(finished.wait(10'000));
        // The text ends in a line break after the author, which makes a third, empty paragraph.
        QCOMPARE(box->document()->blockCount(), 3);
        const Line saying = lineOf(*box, 0);
        const Line author = lineOf(*box, 1);
        QCOMPARE(saying.text, kSaying);
        QCOMPARE(saying.points, 12.0);
        QCOMPARE(saying.color, QColor(0, 0, 0));
        QCOMPARE(author.text, kAuthor);
        QCOMPARE(author.points, 12.0);
        QCOMPARE(author.color, QColor(0, 0, 255));
        QVERIFY(lineOf(*box, 2).text.isEmpty());
    }

    void windowShowsEveryEntryOfTheBundledCollectionOnce() {
        const std::vector<Entry> entries = entriesOf(QStringLiteral(ZORIVEL_BUNDLED_SAYINGS));
        // An unreadable file gives an empty list, and the loop below would then pass without one
        // press.
        QVERIFY(entries.size() >= 60);
        SayingsServerProcess server(ZORIVEL_SAYINGS_SERVER);
        QVERIFY2(!server.url().empty(), server.errors().c_str());
        TForm1 form(server.url());
        auto* box = form.findChild<TsRichEdit*>(QStringLiteral("sRichEdit1"));
        QSignalSpy finished(&form, &TForm1::pressFinished);

        // As many presses as there are entries, on the one connection with
        // the session cookie the window keeps: each shows a whole entry, and
        // none comes twice.
        std::vector<Entry> shown;
        // With as many presses as entries, and each one known and new, the whole collection must
        // have been shown. This holds only while the file has no entry twice: a repeated one would
        // leave too few different entries for the presses.
        for (std::size_t press = 0; press < entries.size(); ++press) {
            form.sButton1Click();
            QVERIFY(finished.wait(10'000));
            const Entry entry{lineOf(*box, 0).text, lineOf(*box, 1).text};
            QVERIFY2(std::find(entries.begin(), entries.end(), entry) != entries.end(),
                     qPrintable(entry.first + u'|' + entry.second));
            QVERIFY2(std::find(shown.begin(), shown.end(), entry) == shown.end(),
                     qPrintable(QStringLiteral("again at press %1: ").arg(press) + entry.first));
            shown.push_back(entry);
        }
    }

    // What the page escapes comes back as the collection has it, in the
    // window and in the terminal alike.
    void markupAndCharactersPastTheBasicPlaneShowAsWritten() {
        // Holds bare mark-up characters beside ready-made entities. "&amp;" and "&#65;" must stay
        // as they are; unescaping once too often would turn them into "&" and "A". The last
        // character takes two UTF-16 units.
        const QString saying =
            QStringLiteral("Tom & Jerry say \"hi\" <b>'x'</b> &amp; &#65; \U0001F600");
        const QString author = QStringLiteral("A & <B>");
        const QString path = directory_.filePath(QStringLiteral("markup.tsv"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write((saying + u'\t' + author + u'\n').toUtf8());
        // Closed by hand because the server reads the file while `file` is still in scope.
        file.close();
        SayingsServerProcess server(ZORIVEL_SAYINGS_SERVER, path.toStdString());
        QVERIFY2(!server.url().empty(), server.errors().c_str());

        TForm1 form(server.url());
        auto* box = form.findChild<TsRichEdit*>(QStringLiteral("sRichEdit1"));
        QSignalSpy finished(&form, &TForm1::pressFinished);
        form.sButton1Click();
        QVERIFY(finished.wait(10'000));
        QCOMPARE(lineOf(*box, 0).text, saying);
        QCOMPARE(lineOf(*box, 1).text, author);

        ChildProcess zorivel({ZORIVEL_PROGRAM, "--print", "--url", server.url()});
        // Compared as an optional, so that running past the limit fails here just as a non-zero
        // exit code does.
        QCOMPARE(zorivel.waitForExit(30s), std::optional<int>(0));
        QCOMPARE(zorivel.out(), (saying + u'\n' + author + u'\n').toStdString());
    }

    void terminalModePrintsExactLines() {
        SayingsServerProcess server(ZORIVEL_SAYINGS_SERVER, collection_.toStdString());
        QVERIFY2(!server.url().empty(), server.errors().c_str());
        ChildProcess zorivel({ZORIVEL_PROGRAM, "--print", "--count", "2", "--url", server.url()});
        QCOMPARE(zorivel.waitForExit(30s), std::optional<int>(0));
        // The collection has a single entry, so a count of 2 must print the same two lines twice,
        // with nothing on the error stream.
        const std::string lines = (kSaying + u'\n' + kAuthor + u'\n').toStdString();
        QCOMPARE(zorivel.out(), lines + lines);
        QCOMPARE(zorivel.err(), std::string());
    }

private:
    // Removed with the test object, along with the collection files written into it.
    QTemporaryDir directory_;
    QString collection_;
};

QTEST_MAIN(SayingsEndToEndTest)
#include "sayings_end_to_end_test.moc"

#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFragment>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "window/controls/ts_rich_edit.h"

using zorivel::controls::TsRichEdit;

using namespace std::string_view_literals;

namespace {

struct Run {
    QString text;
    QTextCharFormat format;
};

// The formatted runs of one paragraph.
std::vector<Run> runsOf(const QTextDocument& document, int paragraph) {
    std::vector<Run> runs;
    const QTextBlock block = document.findBlockByNumber(paragraph);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        runs.push_back({it.fragment().text(), it.fragment().charFormat()});
    }
    return runs;
}

// What a press appends after the page has arrived.
void appendSaying(TsRichEdit& box, std::u16string_view saying, std::u16string_view author) {
    box.setSize(12);
    box.setColor(zorivel::kBlack);
    box.appendLine(saying);
    box.setSize(12);
    box.setColor(zorivel::kBlue);
    box.appendLine(author);
}

}  // namespace

class TsRichEditTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        box_ = std::make_unique<TsRichEdit>();
        box_->resize(273, 153);
        box_->show();
        QVERIFY(QTest::qWaitForWindowExposed(box_.get()));
    }
    void cleanup() { box_.reset(); }

    void sayingIn12PointBlackAndAuthorIn12PointBlue() {
        box_->clear();
        appendSaying(*box_, u"Тише едешь — дальше будешь.", u"Пословица");

        QCOMPARE(box_->toPlainText(), QStringLiteral("Тише едешь — дальше будешь.\nПословица\n"));
        const struct {
            int paragraph;
            QString text;
            QColor color;
        } expected[] = {{0, QStringLiteral("Тише едешь — дальше будешь."), QColor(0, 0, 0)},
                        {1, QStringLiteral("Пословица"), QColor(0, 0, 255)}};
        for (const auto& line : expected) {
            const std::vector<Run> runs = runsOf(*box_->document(), line.paragraph);
            QCOMPARE(runs.size(), std::size_t{1});
            QCOMPARE(runs[0].text, line.text);
            const QTextCharFormat& format = runs[0].format;
            QCOMPARE(format.fontPointSize(), 12.0);
            // An explicit colour, not the box's automatic text colour.
            QVERIFY(format.hasProperty(QTextFormat::ForegroundBrush));
            QCOMPARE(format.foreground().color(), line.color);
            // Face and style stay the box's own.
            QVERIFY(!format.hasProperty(QTextFormat::FontFamilies));
            QVERIFY(!format.hasProperty(QTextFormat::FontWeight));
            QVERIFY(!format.hasProperty(QTextFormat::FontItalic));
        }
        QCOMPARE(box_->document()->defaultFont().pointSize(), 8);
        QCOMPARE(box_->textCursor().position(), box_->document()->characterCount() - 1);
        // The appended lines are not in the undo history.
        QVERIFY(!box_->document()->isUndoAvailable());
    }

    void typedTextIsFollowedWithoutAnEmptyLine_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("last line not empty")
            << QStringLiteral("abc") << QStringLiteral("abc\nSaying\nAuthor");
        QTest::newRow("last line empty")
            << QStringLiteral("abc\n") << QStringLiteral("abc\nSaying\nAuthor\n");
    }
    void typedTextIsFollowedWithoutAnEmptyLine() {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        // After an earlier press the next insertion would be 12 point blue;
        // the clear of a new press takes that away from what the user types.
        appendSaying(*box_, u"Earlier", u"Press");
        box_->clear();
        box_->setFocus();
        for (const QChar c : typed) {
            if (c == u'\n') {
                QTest::keyClick(box_.get(), Qt::Key_Return);
            } else {
                QTest::keyClicks(box_.get(), QString(c));
            }
        }
        QVERIFY(box_->document()->isModified());

        appendSaying(*box_, u"Saying", u"Author");
        QCOMPARE(box_->toPlainText(), shown);
        // The typed text keeps the box's font; the appended text is 12 point.
        QCOMPARE(runsOf(*box_->document(), 0).front().format.fontPointSize(), 0.0);
        const std::vector<Run> author = runsOf(*box_->document(), 2);
        QCOMPARE(author.back().text, QStringLiteral("Author"));
        QCOMPARE(author.back().format.foreground().color(), QColor(0, 0, 255));
    }

    void zeroByteCutsTheLineAndFailsTheCheck() {
        box_->clear();
        box_->setSize(12);
        box_->setColor(zorivel::kBlack);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, box_->appendLine(u"ab\0cd"sv));
        // Only the text before the zero is in, and no line break after it.
        QCOMPARE(box_->toPlainText(), QStringLiteral("ab"));
        QCOMPARE(box_->document()->blockCount(), 1);
    }

    // A page's mark-up may break a saying over lines; each break becomes a
    // paragraph of its own, and the author still follows on a line of its own.
    void lineBreaksInsideTheText_data() {
        QTest::addColumn<QString>("saying");
        QTest::newRow("CR LF") << QStringLiteral("one\r\ntwo");
        QTest::newRow("LF") << QStringLiteral("one\ntwo");
        QTest::newRow("CR") << QStringLiteral("one\rtwo");
    }
    void lineBreaksInsideTheText() {
        QFETCH(QString, saying);
        box_->clear();
        appendSaying(*box_, saying.toStdU16String(), u"Author");
        QCOMPARE(box_->toPlainText(), QStringLiteral("one\ntwo\nAuthor\n"));
    }

    void wrappedRowsCountAsLines() {
        const std::u16string saying(300, u'x');
        box_->clear();
        box_->setSize(12);
        box_->setColor(zorivel::kBlack);
        box_->appendLine(saying);
        // The saying fills several rows; the empty row after it is where the
        // author goes.
        const std::vector<TsRichEdit::Row> rows = box_->rows();
        QVERIFY(rows.size() >= 3);
        QCOMPARE(rows.back().length, 0);
        QCOMPARE(rows.back().start, 301);

        box_->setSize(12);
        box_->setColor(zorivel::kBlue);
        box_->appendLine(u"Author");
        QCOMPARE(box_->toPlainText(),
                 QString::fromStdU16String(saying) + QStringLiteral("\nAuthor\n"));
    }

    void clearEmptiesTheBoxAndItsModifiedFlag() {
        QTest::keyClicks(box_.get(), QStringLiteral("typed"));
        QVERIFY(box_->document()->isModified());
        box_->clear();
        QVERIFY(box_->toPlainText().isEmpty());
        QVERIFY(!box_->document()->isModified());
        QCOMPARE(box_->textCursor().position(), 0);
        QCOMPARE(box_->rows().size(), std::size_t{1});
    }

    // A run of letters with no place to break it is wrapped anywhere, so
    // its layout takes time in proportion to its length; ordinary text, CJK
    // (which breaks between characters) included, wraps at word boundaries.
    void wrapModeFollowsTheLongestUnbreakableRun_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("anywhere");
        QTest::newRow("Words") << QStringLiteral("Тише едешь — дальше будешь. ").repeated(300)
                               << false;
        QTest::newRow("Ideographs")
            << QString::fromUtf16(u"\u4E00\u4E8C\u4E09").repeated(1000) << false;
        QTest::newRow("Run256") << QString(256, u'x') << false;
        QTest::newRow("Run257") << QString(257, u'x') << true;
        QTest::newRow("LongRunAfterWords")
            << QStringLiteral("a b c ") + QString(5000, u'x') << true;
    }

    void wrapModeFollowsTheLongestUnbreakableRun() {
        QFETCH(QString, line);
        QFETCH(bool, anywhere);
        box_->clear();
        appendSaying(*box_, line.toStdU16String(), u"Author");

        QCOMPARE(box_->wordWrapMode() == QTextOption::WrapAnywhere, anywhere);
        QCOMPARE(box_->toPlainText(), line + QStringLiteral("\nAuthor\n"));
        // The next press starts from word wrapping again.
        box_->clear();
        QCOMPARE(box_->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    }

private:
    std::unique_ptr<TsRichEdit> box_;
};

QTEST_MAIN(TsRichEditTest)
#include "ts_rich_edit_test.moc"

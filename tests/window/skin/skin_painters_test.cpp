/*
 * Paints the skin's progress bar and button face into images and compares chosen pixels with the
 * palette, then checks the fades and the text box on live widgets. The image tests need no window:
 * a helper paints and the test reads the picture back. The widget tests show the widget, wait
 * until it is exposed, send events straight to it, and wait for the fade level and the screen to
 * settle before reading colours. Tests with several inputs take their rows from the slot of the
 * same name ending in _data.
 */
#include <QApplication>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <cmath>

#include "pixel_check.h"
#include "tests/support/qt_try.h"
#include "window/skin/block_count.h"
#include "window/skin/button_painter.h"
#include "window/skin/button_skinner.h"
#include "window/skin/edit_skin.h"
#include "window/skin/progress_painter.h"

using namespace zorivel::skin;

namespace {

const SkinPalette kSkin = office2007BlackPalette();

// Magenta marks whatever the painter leaves untouched, so a missed pixel fails a colour check
// instead of passing for trough.
QImage paintedBar(int filled) {
    QImage image(273, 12, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    QPainter painter(&image);
    paintProgressBar(painter, image.rect(), kSkin, filled);
    return image;
}

QImage paintedButton(const ButtonFaceState& state) {
    QImage image(273, 31, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    QPainter painter(&image);
    paintButtonFace(painter, image.rect(), kSkin, state, QStringLiteral("Сгенерировать"),
                    QApplication::font());
    return image;
}

// sendEvent delivers the event before it returns and takes no ownership, so the event can live on
// the stack. The hover does not depend on where the real pointer stands.
void sendEnter(QWidget* widget) {
    QEnterEvent enter(QPointF(10, 10), widget->mapToGlobal(QPointF(10, 10)),
                      widget->mapToGlobal(QPointF(10, 10)));
    QApplication::sendEvent(widget, &enter);
}

void sendLeave(QWidget* widget) {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(widget, &leave);
}

}  // namespace

class SkinPaintersTest : public QObject {
    Q_OBJECT
private slots:
    void emptyBarIsTroughOnly() {
        const QImage bar = paintedBar(0);
        // The count has to reach all 3276 pixels, so a single block pixel or one left magenta
        // fails the test.
        QCOMPARE(countPixels(bar, bar.rect(), kSkin.gaugeTrough, 0), 273 * 12);
    }

    void filledBlocksFromTheLeft() {
        const QImage bar = paintedBar(10);
        for (int i = 0; i < 38; ++i) {
            const QPoint centre = blockRect(bar.rect(), i).center();
            const QColor colour = bar.pixelColor(centre);
            if (i < 10) {
                // A filled block is a gradient with no single palette colour to compare, so it is
                // recognised by its blue exceeding its red by more than 60.
                QVERIFY2(colour.blue() > colour.red() + 60, qPrintable(describe(colour)));
            } else {
                QVERIFY_PIXEL(bar, centre.x(), centre.y(), kSkin.gaugeTrough);
            }
        }
        // Trough shows in the gaps and around the blocks.
        const QRect first = blockRect(bar.rect(), 0);
        // QRect::right() is the last column inside the block, so right() + 1 is the first column
        // of the gap.
        QVERIFY_PIXEL(bar, first.right() + 1, 5, kSkin.gaugeTrough);
        QVERIFY_PIXEL(bar, first.left() - 1, 5, kSkin.gaugeTrough);
        QVERIFY_PIXEL(bar, first.left(), 0, kSkin.gaugeTrough);
        QVERIFY_PIXEL(bar, first.left(), 11, kSkin.gaugeTrough);
        // A block is a gradient from top to bottom.
        QVERIFY(bar.pixelColor(first.left(), 1) != bar.pixelColor(first.left(), 10));
    }

    void fullBarHasEveryBlockAndNoMore() {
        // 500 is far more than the 38 blocks that fit, so the painter has to stop at the last one
        // by itself.
        const QImage bar = paintedBar(500);
        const QRect last = blockRect(bar.rect(), 37);
        QVERIFY(bar.pixelColor(last.center()).blue() > 150);
        QVERIFY_PIXEL(bar, last.right() + 2, 5, kSkin.gaugeTrough);
        // With blocks 5 wide and 2 apart, starting at x 4, a 39th block would begin at 4 + 38 * 7
        // = 270 and cover x 272.
        QVERIFY_PIXEL(bar, 272, 5, kSkin.gaugeTrough);
    }

    // Drawn at the bar's place in the window, whose corner falls between
    // device pixels at fractional scales, the 38 blocks still share one width
    // and one gap, and the trough shows around them.
    void blocksEvenAtEveryScale_data() {
        QTest::addColumn<double>("ratio");
        QTest::addColumn<int>("width");  // of a block, 0 where any width will do
        QTest::addColumn<int>("gap");
        // Exact sizes are given only for whole ratios, where they scale evenly: 5 and 2 become 10
        // and 4 at ratio 2. At 1.25 a block would be 6.25 pixels wide, so there only evenness is
        // required.
        QTest::newRow("1") << 1.0 << 5 << 2;
        QTest::newRow("1.25") << 1.25 << 0 << 0;
        QTest::newRow("1.5") << 1.5 << 0 << 0;
        QTest::newRow("1.75") << 1.75 << 0 << 0;
        QTest::newRow("2") << 2.0 << 10 << 4;
        QTest::newRow("2.25") << 2.25 << 0 << 0;
        QTest::newRow("3") << 3.0 << 15 << 6;
    }
    void blocksEvenAtEveryScale() {
        QFETCH(double, ratio);
        QFETCH(int, width);
        QFETCH(int, gap);
        // At 1.25 the corner's x becomes 6 * 1.25 = 7.5, halfway between two device pixels.
        const QPoint place(6, 184);  // the bar's corner in the window
        QImage image(QSize(300, 210) * ratio, QImage::Format_RGB32);
        // Set before the painter opens, so that it draws in logical units; pixelColor and
        // blockRuns below count device pixels, hence the multiplications by ratio.
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::magenta);
        {
            // The inner scope ends the painter before the image is read.
            QPainter painter(&image);
            painter.translate(place);
            paintProgressBar(painter, QRect(0, 0, 273, 12), kSkin, 38);
        }
        const int middle = static_cast<int>((place.y() + 6) * ratio);
        const QList<BlockRun> runs = blockRuns(image, middle, 0, image.width());
        const QString uneven = unevenBlocks(runs, 38);
        // A failure here leaves the test, so the runs are indexed below only once the row of
        // blocks has been accepted.
        QVERIFY2(uneven.isEmpty(), qPrintable(uneven));
        if (width != 0) {
            QCOMPARE(runs[0].length, width);
            QCOMPARE(runs[1].start - runs[0].start - runs[0].length, gap);
        }
        if (ratio == 1.0) {
            QCOMPARE(runs[0].start, place.x() + 4);
        }
        // The row fills the bar about as it does at one pixel per pixel.
        const int row = runs.last().start + runs.last().length - runs.first().start;
        // 264 is 38 blocks of 5 and 37 gaps of 2. Whole device pixels cannot hit the scaled length
        // exactly: at 1.25 the ideal is 330, and blocks of 6 at a pitch of 9 would give 37 * 9 + 6
        // = 339, inside the 6 percent allowed.
        QVERIFY2(std::abs(row - 264 * ratio) <= 0.06 * 264 * ratio,
                 qPrintable(QString::number(row)));
        // Trough at both ends and above and below the blocks.
        QVERIFY_PIXEL(image, runs.first().start - 1, middle, kSkin.gaugeTrough);
        const int afterLast = runs.last().start + runs.last().length;
        QVERIFY_PIXEL(image, afterLast, middle, kSkin.gaugeTrough);
        // Climbs from the middle of one block until the pixel above is no longer a block's, which
        // leaves top on the block's uppermost row.
        const int column = runs[5].start;
        int top = middle;
        while (isBlockPixel(image.pixelColor(column, top - 1))) {
            --top;
        }
        QVERIFY_PIXEL(image, column, top - 1, kSkin.gaugeTrough);
        QVERIFY(top > place.y() * ratio);
        // The last device row of the bar: (184 + 12) * 1 - 1 = 195 at ratio 1. It must not belong
        // to a block.
        QVERIFY(!isBlockPixel(
            image.pixelColor(column, static_cast<int>((place.y() + 12) * ratio) - 1)));
    }

    void buttonPictures_data() {
        QTest::addColumn<double>("hot");
        QTest::addColumn<double>("down");
        QTest::addColumn<QColor>("top");
        QTest::addColumn<QColor>("bottom");
        QTest::addColumn<QColor>("caption");
        QTest::newRow("normal") << 0.0 << 0.0 << kSkin.buttonNormalTop << kSkin.buttonNormalBottom
                                << kSkin.buttonNormalText;
        QTest::newRow("hot") << 1.0 << 0.0 << kSkin.buttonHotTop << kSkin.buttonHotBottom
                             << kSkin.buttonHotText;
        // Pressed is the hot picture with its gradient turned over, while the caption keeps the
        // hot colour. hot stays 1 because the press comes on top of the hover.
        QTest::newRow("pressed") << 1.0 << 1.0 << kSkin.buttonHotBottom << kSkin.buttonHotTop
                                 << kSkin.buttonHotText;
    }
    void buttonPictures() {
        QFETCH(double, hot);
        QFETCH(double, down);
        QFETCH(QColor, top);
        QFETCH(QColor, bottom);
        QFETCH(QColor, caption);
        const QImage image = paintedButton({hot, down, false, true});
        // Rows 1 and 29 lie one pixel inside a picture 31 rows high, at the two ends of the
        // gradient.
        QVERIFY_PIXEL(image, 10, 1, top);
        QVERIFY_PIXEL(image, 10, 29, bottom);
        QVERIFY_PIXEL(image, 0, 15, kSkin.buttonBorder);
        // The caption stands in the middle in its own colour.
        QVERIFY(countPixels(image, QRect(80, 8, 113, 15), caption) > 20);
        const QColor other =
            caption == kSkin.buttonHotText ? kSkin.buttonNormalText : kSkin.buttonHotText;
        QCOMPARE(countPixels(image, QRect(80, 8, 113, 15), other), 0);
    }

    void halfFadeBlendsThePictures() {
        const QImage image = paintedButton({0.5, 0, false, true});
        // The per-channel average of the two top colours, with integer division: 166, 150, 131.
        const QColor mid((82 + 251) / 2, (82 + 219) / 2, (82 + 181) / 2);
        QVERIFY_PIXEL(image, 10, 1, mid);
    }

    void buttonFadesInStepsAndKeepsItsClicks() {
        QPushButton button(QStringLiteral("Сгенерировать"));
        button.setGeometry(100, 100, 273, 31);
        auto* skinner = new ButtonSkinner(&button, kSkin);
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        QVERIFY_PIXEL(onScreen(button), 10, 15, QColor(72, 72, 72));

        QList<double> levels;
        // Connected before the enter event, so that the first step is recorded too.
        connect(&skinner->hoverFade(), &StepFade::levelChanged, this,
                [&](double level) { levels.append(level); });
        sendEnter(&button);
        ZORIVEL_TRY_COMPARE(skinner->hoverFade().level(), 1.0);
        QVERIFY(!levels.isEmpty());
        for (qsizetype i = 0; i < levels.size(); ++i) {
            // A level of 0.35 times 20 steps gives 7. The small tolerance is for fractions such as
            // 0.05 that a double cannot hold exactly.
            const double steps = levels[i] * ButtonSkinner::kHoverSteps;
            QVERIFY2(std::abs(steps - std::round(steps)) < 1e-9, "levels move in whole 1/20 steps");
            QVERIFY(i == 0 || levels[i] > levels[i - 1]);
        }
        // The level can reach 1 before the repaint has happened, so the screen is awaited
        // separately.
        ZORIVEL_TRY_VERIFY(nearColour(onScreen(button).pixelColor(10, 1), kSkin.buttonHotTop));
        const QImage hot = onScreen(button);
        QVERIFY_PIXEL(hot, 10, 1, kSkin.buttonHotTop);
        QVERIFY_PIXEL(hot, 10, 29, kSkin.buttonHotBottom);

        QSignalSpy clicks(&button, &QPushButton::clicked);
        QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(20, 15));
        // Waits for the full press before letting go, so that the fade runs its whole way in both
        // directions around the one click.
        ZORIVEL_TRY_COMPARE(skinner->pressFade().level(), 1.0);
        QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(20, 15));
        ZORIVEL_TRY_COMPARE(skinner->pressFade().level(), 0.0);
        QCOMPARE(clicks.count(), 1);

        sendLeave(&button);
        ZORIVEL_TRY_COMPARE(skinner->hoverFade().level(), 0.0);
        ZORIVEL_TRY_VERIFY(nearColour(onScreen(button).pixelColor(10, 15), QColor(72, 72, 72)));
        QVERIFY_PIXEL(onScreen(button), 10, 15, QColor(72, 72, 72));
    }

    void fadeTurnsBackFromWhereItIs() {
        StepFade fade;
        fade.fadeTo(1, 20);
        ZORIVEL_TRY_VERIFY(fade.level() >= 0.25);
        fade.fadeTo(0, 20);
        // Read straight after turning back, before the event loop can run another step: a fade
        // that jumped to either end would show 0 or 1 here.
        const double reached = fade.level();
        QVERIFY(reached > 0 && reached < 1);
        ZORIVEL_TRY_COMPARE(fade.level(), 0.0);
        // Zero steps sets the level at once, so it is compared without waiting.
        fade.fadeTo(0.5, 0);
        QCOMPARE(fade.level(), 0.5);
    }

    void textBoxIsWhiteWithLightGreyScrollBar() {
        QTextEdit edit;
        edit.setGeometry(100, 100, 273, 153);
        edit.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        applyEditSkin(&edit, kSkin);
        // Forty lines overflow a box 153 pixels high, which makes the as-needed scroll bar appear.
        for (int i = 0; i < 40; ++i) {
            edit.append(QStringLiteral("line %1").arg(i));
        }
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        ZORIVEL_TRY_VERIFY(edit.verticalScrollBar()->isVisible());
        // Puts the handle at the top of the bar, where it is read below, and leaves bare trough at
        // the bottom.
        edit.verticalScrollBar()->setValue(0);
        QCOMPARE(edit.palette().color(QPalette::Base), QColor(Qt::white));
        QCOMPARE(edit.palette().color(QPalette::Text), QColor(Qt::black));
        const QImage image = edit.grab().toImage();
        // A point to the right of the short lines of text, where only the background shows.
        QVERIFY_PIXEL(image, 150, 140, kSkin.editBackground);
        const QScrollBar* bar = edit.verticalScrollBar();
        const QPoint barBottom = bar->mapTo(&edit, QPoint(1, bar->height() - 2));
        QVERIFY_PIXEL(image, barBottom.x(), barBottom.y(), kSkin.scrollBarTrough);
        const QPoint handle = bar->mapTo(&edit, QPoint(bar->width() / 2, 10));
        QVERIFY_PIXEL(image, handle.x(), handle.y(), kSkin.scrollBarHandle);
    }
};

// The class with Q_OBJECT is declared in this source file, so its generated moc code has to be
// included after it.
QTEST_MAIN(SkinPaintersTest)
#include "skin_painters_test.moc"

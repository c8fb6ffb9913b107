/*
 * Checks how a progress bar keeps its position between 0 and its maximum. A table drives most of
 * it: each row prepares a fresh bar, applies one change through setMax or setPosition, and
 * compares the resulting range, position and error text. Positions outside the range are pulled to
 * the nearer end without an error, while a negative maximum raises one and changes nothing.
 */
#include <QTest>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "window/controls/ts_progress_bar.h"

using zorivel::controls::TsProgressBar;

namespace {
constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();
}

class TsProgressBarTest : public QObject {
    Q_OBJECT

private slots:
    void startsEmptyOutOf100() {
        const TsProgressBar bar;
        QCOMPARE(bar.min(), 0);
        QCOMPARE(bar.max(), 100);
        QCOMPARE(bar.position(), 0);
        QCOMPARE(bar.focusPolicy(), Qt::NoFocus);
    }

    // From a bar set to startMax and startPosition, one change; then the
    // range and position it holds, and the error it raised if any.
    void rangeRules_data() {
        QTest::addColumn<int>("startMax");
        QTest::addColumn<int>("startPosition");
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("max");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("error");

        const QString setMax = QStringLiteral("setMax");
        const QString setPosition = QStringLiteral("setPosition");
        // Equals raised when nothing was thrown, since both are then null strings.
        const QString none;
        const QString refused = QStringLiteral("TsProgressBar property out of range");

        QTest::newRow("new maximum") << 100 << 40 << setMax << 1000 << 1000 << 40 << none;
        QTest::newRow("same maximum") << 100 << 40 << setMax << 100 << 100 << 40 << none;
        QTest::newRow("empty range") << 100 << 40 << setMax << 0 << 0 << 0 << none;
        QTest::newRow("negative refused") << 100 << 40 << setMax << -1 << 100 << 40 << refused;
        // Shows that positions are not cut to 16 bits, which would turn 70000 into 4464.
        QTest::newRow("past 65535")
            << 100000 << 0 << setPosition << 70000 << 100000 << 70000 << none;
        QTest::newRow("32-bit limit")
            << kInt32Max << 0 << setPosition << kInt32Max << kInt32Max << kInt32Max << none;
        QTest::newRow("above maximum held") << 100 << 0 << setPosition << 150 << 100 << 100 << none;
        QTest::newRow("below 0 held") << 100 << 50 << setPosition << -5 << 100 << 0 << none;
        QTest::newRow("smaller range holds position")
            << 100 << 80 << setMax << 50 << 50 << 50 << none;
        // The bar starts at 50, because 120 is held to the first maximum. Raising the maximum to
        // 200 leaves it there: the 120 once asked for is not remembered.
        QTest::newRow("larger range keeps held position")
            << 50 << 120 << setMax << 200 << 200 << 50 << none;
    }
    void rangeRules() {
        QFETCH(int, startMax);
        QFETCH(int, startPosition);
        QFETCH(QString, change);
        QFETCH(int, value);
        QFETCH(int, max);
        QFETCH(int, position);
        QFETCH(QString, error);

        TsProgressBar bar;
        // The range goes first so that the starting position is held to startMax. Both calls stay
        // outside the try, so an error in the preparation is not taken for the row's own.
        bar.setMax(startMax);
        bar.setPosition(startPosition);
        QString raised;
        try {
            if (change == QStringLiteral("setMax")) {
                bar.setMax(value);
            } else {
                bar.setPosition(value);
            }
        } catch (const std::runtime_error& failure) {
            raised = QString::fromUtf8(failure.what());
        }
        // The range and position are compared after an error too: a refused -1 must leave 100 and
        // 40 as they were.
        QCOMPARE(raised, error);
        QCOMPARE(bar.min(), 0);
        QCOMPARE(bar.max(), max);
        QCOMPARE(bar.position(), position);
    }
};

QTEST_MAIN(TsProgressBarTest)
#include "ts_progress_bar_test.moc"

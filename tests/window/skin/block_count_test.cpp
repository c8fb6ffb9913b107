/*
 * Checks the arithmetic of a block progress bar: how many blocks a position fills, how many fit a
 * width, and where each one lies. A table drives filledBlockCount with 38 blocks and a minimum of
 * 0; the other tests cover a shifted minimum and the pixel layout.
 */
#include <QTest>

#include "window/skin/block_count.h"

using namespace zorivel::skin;

class BlockCountTest : public QObject {
    Q_OBJECT
private slots:
    void filledBlocks_data() {
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("filled");
        QTest::newRow("empty at 0") << 100 << 0 << 0;
        QTest::newRow("full at the maximum") << 100 << 100 << 38;
        QTest::newRow("half way") << 100 << 50 << 19;
        QTest::newRow("0.38 rounds down") << 100 << 1 << 0;
        QTest::newRow("0.76 rounds up") << 100 << 2 << 1;
        QTest::newRow("37.96 rounds up to full") << 1000 << 999 << 38;
        // With a maximum of 76 each step is worth half a block, so odd positions land exactly
        // between two counts and go to the even one.
        QTest::newRow("half 0.5 to even 0") << 76 << 1 << 0;
        QTest::newRow("half 1.5 to even 2") << 76 << 3 << 2;
        QTest::newRow("half 2.5 to even 2") << 76 << 5 << 2;
        QTest::newRow("half 9.5 to even 10") << 4 << 1 << 10;
        QTest::newRow("half 28.5 to even 28") << 4 << 3 << 28;
        QTest::newRow("maximum 0 shows nothing") << 0 << 0 << 0;
        QTest::newRow("maximum 0, position beyond") << 0 << 5000 << 0;
        QTest::newRow("position above the maximum is held") << 100 << 250 << 38;
        QTest::newRow("negative position is held") << 100 << -7 << 0;
        // 38 times 1,000,000,000 does not fit in 32 bits.
        QTest::newRow("no 32-bit overflow") << 2'000'000'000 << 1'000'000'000 << 19;
        QTest::newRow("large maximum, full") << 2'147'483'647 << 2'147'483'647 << 38;
    }
    void filledBlocks() {
        QFETCH(int, maximum);
        QFETCH(int, position);
        QFETCH(int, filled);
        QCOMPARE(filledBlockCount(38, 0, maximum, position), filled);
    }

    // (100 - 50) / (150 - 50) of 38 blocks is 19.
    void nonZeroMinimumCountsFromIt() { QCOMPARE(filledBlockCount(38, 50, 150, 100), 19); }

    void windowBarHas38SlotsInside() {
        QCOMPARE(blockSlotCount(273), 38);
        const QRect bar(0, 0, 273, 12);
        // 38 blocks and 37 gaps take 264 pixels; 4 and 5 are left at the ends.
        QCOMPARE(blockRect(bar, 0), QRect(4, 1, 5, 10));
        // QRect::right() is the last pixel inside, hence the - 1: 11 - 8 - 1 = 2.
        QCOMPARE(blockRect(bar, 1).left() - blockRect(bar, 0).right() - 1, 2);
        // Blocks repeat every 7 pixels: 4 + 37 * 7 = 263.
        QCOMPARE(blockRect(bar, 37), QRect(263, 1, 5, 10));
        QVERIFY(blockSlotCount(3) == 0);
    }
};

QTEST_APPLESS_MAIN(BlockCountTest)
#include "block_count_test.moc"

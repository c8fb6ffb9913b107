#pragma once

#include <QColor>
#include <QImage>
#include <QScreen>
#include <QString>
#include <QWidget>
#include <cstdlib>

// Gradients are sampled at pixel centres, so the colour at an edge row is a
// step or two from the gradient's end colour.
inline bool nearColour(const QColor& actual, const QColor& expected, int tolerance = 3) {
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance;
}

inline QString describe(const QColor& c) {
    return QStringLiteral("(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

#define QVERIFY_PIXEL(image, x, y, expected)                                \
    QVERIFY2(nearColour((image).pixelColor((x), (y)), (expected)),          \
             qPrintable(QStringLiteral("pixel (%1, %2) is %3, expected %4") \
                            .arg(x)                                         \
                            .arg(y)                                         \
                            .arg(describe((image).pixelColor((x), (y))), describe(expected))))

// How many pixels inside `area` are within `tolerance` of `colour`.
inline int countPixels(const QImage& image, const QRect& area, const QColor& colour,
                       int tolerance = 40) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            count += nearColour(image.pixelColor(x, y), colour, tolerance) ? 1 : 0;
        }
    }
    return count;
}

// What a top-level widget shows on the screen as last painted; unlike
// QWidget::grab() it does not paint anew, so a missed repaint shows.
inline QImage onScreen(QWidget& window) {
    return window.screen()->grabWindow(window.winId()).toImage();
}

// The blocks of a progress bar as they cross one row of device pixels.
struct BlockRun {
    int start = 0;
    int length = 0;
};

inline bool isBlockPixel(const QColor& c) {
    return c.blue() > c.red() + 60;
}

// The runs of block pixels along row y, from x0 up to x1 (not included).
inline QList<BlockRun> blockRuns(const QImage& image, int y, int x0, int x1) {
    QList<BlockRun> runs;
    for (int x = x0; x < x1; ++x) {
        if (!isBlockPixel(image.pixelColor(x, y))) {
            continue;
        }
        if (!runs.isEmpty() && runs.last().start + runs.last().length == x) {
            ++runs.last().length;
        } else {
            runs.append({x, 1});
        }
    }
    return runs;
}

// Empty when the runs are `count` blocks of one width with one gap between
// them; else what differs.
inline QString unevenBlocks(const QList<BlockRun>& runs, int count) {
    if (runs.size() != count) {
        return QStringLiteral("%1 blocks, expected %2").arg(runs.size()).arg(count);
    }
    for (qsizetype i = 1; i < runs.size(); ++i) {
        const int gap = runs[i].start - runs[i - 1].start - runs[i - 1].length;
        const int firstGap = runs[1].start - runs[0].start - runs[0].length;
        if (runs[i].length != runs[0].length || gap != firstGap) {
            return QStringLiteral(
                       "block %1 is %2 wide after a gap of %3; block 0 is %4 wide, "
                       "the first gap %5")
                .arg(i)
                .arg(runs[i].length)
                .arg(gap)
                .arg(runs[0].length)
                .arg(firstGap);
        }
    }
    return {};
}

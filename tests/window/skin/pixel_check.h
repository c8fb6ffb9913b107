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

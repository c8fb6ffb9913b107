#pragma once

#include <QFont>
#include <QRect>
#include <QString>

#include "window/skin/skin_palette.h"

class QPainter;

namespace zorivel::skin {

// How far the button has faded towards its hot and its pressed picture, each
// from 0 (not at all) to 1 (fully).
struct ButtonFaceState {
    double hot = 0;
    double down = 0;
    bool focused = false;
    bool enabled = true;
};

// The normal picture (dark gradient, white caption), with the hot picture
// (orange to yellow, black caption) and the pressed one (the hot gradient
// upside down) laid over it at their fade levels.
void paintButtonFace(QPainter& painter, const QRect& rect, const SkinPalette& palette,
                     const ButtonFaceState& state, const QString& text, const QFont& font);

}  // namespace zorivel::skin

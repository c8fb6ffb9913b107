/*
 * Builds a fresh font on each call, so callers share no state.
 */
#include "window/controls/window_font.h"

namespace zorivel::controls {

QFont windowFont() {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}

}  // namespace zorivel::controls

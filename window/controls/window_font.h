#pragma once

#include <QFont>

namespace zorivel::controls {

// The window's font and the box's own font: 8 point "MS Sans Serif". The face
// is rarely installed on Linux; the style hint lets Qt fall back to the
// system's sans-serif face.
QFont windowFont();

}  // namespace zorivel::controls

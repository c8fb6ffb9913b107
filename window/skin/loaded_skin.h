#pragma once

#include <QList>
#include <QString>

#include "window/skin/format/options_format.h"
#include "window/skin/packed_skin.h"
#include "window/skin/skin_palette.h"

namespace zorivel::skin {

using format::kOptionsFileName;

// A skin ready to draw with.
struct LoadedSkin {
    QString name;
    QString version;
    SkinPalette palette;
    // Every file of the skin, Options.dat included; images are kept for skins
    // that bring them, the drawing here needs none.
    QList<SkinFile> files;
};

}  // namespace zorivel::skin

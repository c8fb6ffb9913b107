#pragma once

#include <QByteArrayView>
#include <QString>

#include "window/skin/skin_palette.h"

namespace zorivel::skin {

// The settings text "Options.dat" of a skin, read. The format is described in
// FORMAT.md next to this file.
struct SkinOptions {
    QString version;  // as written, e.g. "7.00"
    SkinPalette palette;
};

inline constexpr qsizetype kMaxOptionsSize = 64 * 1024;
inline constexpr qsizetype kMaxOptionsLineLength = 1024;

// Throws SkinError naming the line and what is wrong with it.
SkinOptions parseSkinOptions(QByteArrayView text);

// Throws SkinError unless `version` is a version this program takes (7 to 7.99).
void checkSkinVersion(const QString& version);

}  // namespace zorivel::skin

#pragma once

#include <QByteArrayView>
#include <QString>

#include "window/skin/format/options_format.h"
#include "window/skin/skin_palette.h"

namespace zorivel::skin {

// The settings text "Options.dat" of a skin, read. The format is described in
// FORMAT.md next to this file and read by format/options_format.h.
struct SkinOptions {
    QString version;  // as written, e.g. "7.00"
    SkinPalette palette;
};

using format::kMaxOptionsLineLength;
using format::kMaxOptionsSize;

// Throws SkinError naming the line and what is wrong with it.
SkinOptions parseSkinOptions(QByteArrayView text);

// The options read by the format code, as the window's palette.
SkinOptions toSkinOptions(const format::ParsedOptions& parsed);

}  // namespace zorivel::skin

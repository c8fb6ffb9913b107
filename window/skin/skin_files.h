#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include "window/skin/loaded_skin.h"

namespace zorivel::skin {

// Each throws SkinError with a text for the user. Texts about a file begin
// with the file's path.

// A skin from its files; one of them must be Options.dat.
LoadedSkin skinFromFiles(const QString& name, QList<SkinFile> files);

// A skin from a packed block (the stored skins, or a .asz file's bytes).
LoadedSkin loadPackedSkin(const QString& name, QByteArrayView packed);

// A packed skin file, N.asz.
LoadedSkin loadPackedSkinFile(const QString& name, const QString& path);

// A skin folder holding Options.dat; its other files are not read.
LoadedSkin loadSkinFolder(const QString& name, const QString& folder);

// The regular files directly inside `folder`, sorted by name, as packSkin takes them.
QList<SkinFile> readSkinFolderForPacking(const QString& folder);

// The whole file, refused when it is not a regular file or larger than maxSize.
QByteArray readBoundedFile(const QString& path, qsizetype maxSize);

}  // namespace zorivel::skin

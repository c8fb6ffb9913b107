#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "window/skin/internal_skins.h"

namespace zorivel::skin {

enum class SkinSourceKind {
    PackedFile,    // N.asz in a skin directory
    Folder,        // folder N holding Options.dat in a skin directory
    StoredByName,  // the stored skin named N
    FirstStored,   // the first stored skin; its name replaces N
    None,          // nothing to load: the window keeps the plain look
};

struct SkinSource {
    SkinSourceKind kind = SkinSourceKind::None;
    QString path;          // for PackedFile and Folder
    int storedIndex = -1;  // for StoredByName and FirstStored
    friend bool operator==(const SkinSource&, const SkinSource&) = default;
};

// Which skin the name N stands for, in this order: N.asz, then folder N with
// Options.dat, in each directory in turn (the first directory wins), then the
// stored skin named N, then the first stored skin. A name that could leave a
// skin directory (one holding a slash, or "." and "..") is looked up among
// the stored skins only.
SkinSource chooseSkinSource(const QStringList& directories, const QString& name,
                            const QList<InternalSkin>& stored);

}  // namespace zorivel::skin

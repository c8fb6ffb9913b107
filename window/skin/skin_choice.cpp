/*
 * Returns at the first match on disk or in the stored list, and only tests for existence: nothing
 * is read or loaded here.
 */
#include "window/skin/skin_choice.h"

#include <QDir>
#include <QFileInfo>

#include "window/skin/loaded_skin.h"
#include "window/skin/packed_skin.h"

namespace zorivel::skin {

SkinSource chooseSkinSource(const QStringList& directories, const QString& name,
                            const QList<InternalSkin>& stored) {
    if (isPlainSkinFileName(name)) {
        // Both forms are tried in one directory before the next, so folder N in the first
        // directory beats N.asz in the second.
        for (const QString& directory : directories) {
            const QDir dir(directory);
            const QString packed = dir.filePath(name + QStringLiteral(".asz"));
            if (QFileInfo::exists(packed)) {
                return {SkinSourceKind::PackedFile, packed, -1};
            }
            const QString folder = dir.filePath(name);
            if (QFileInfo(folder).isDir() &&
                QFileInfo::exists(QDir(folder).filePath(QLatin1StringView(kOptionsFileName)))) {
                return {SkinSourceKind::Folder, folder, -1};
            }
        }
    }
    for (qsizetype i = 0; i < stored.size(); ++i) {
        if (stored[i].name == name) {
            return {SkinSourceKind::StoredByName, {}, static_cast<int>(i)};
        }
    }
    if (!stored.isEmpty()) {
        return {SkinSourceKind::FirstStored, {}, 0};
    }
    // Reached only when `stored` is empty: the default result, kind None with index -1.
    return {};
}

}  // namespace zorivel::skin

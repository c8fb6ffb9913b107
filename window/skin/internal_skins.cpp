#include "window/skin/internal_skins.h"

#include <QFile>

#include "window/skin/packed_skin.h"

// The resource lives in a static library, so it is registered by hand before
// the first read; Q_INIT_RESOURCE has to stand outside any namespace.
static void registerStoredSkinResources() {
    Q_INIT_RESOURCE(stored_skins);
}

namespace zorivel::skin {

QList<InternalSkin> storedInternalSkins() {
    registerStoredSkinResources();
    QFile blob(QStringLiteral(":/zorivel/skins/office2007-black.asz"));
    if (!blob.open(QIODevice::ReadOnly)) {
        return {};
    }
    InternalSkin skin;
    skin.name = QString::fromLatin1(kStoredSkinName);
    skin.data = blob.read(PackLimits::kMaxPackedSize + 1);
    return {skin};
}

}  // namespace zorivel::skin

#include "window/app_icon.h"

#include <QPixmap>
#include <QString>

// The resources live in a static library: nothing pulls them into the
// program unless they are named once. Q_INIT_RESOURCE must stand outside any
// namespace.
static void loadResources() {
    Q_INIT_RESOURCE(zorivel);
}

namespace zorivel::window {

QIcon appIcon() {
    // Read as PNG outright: guessing the format tries every image plugin in
    // turn, a noticeable part of the start-up.
    loadResources();
    return QIcon(QPixmap(QStringLiteral(":/zorivel/icon.png"), "PNG"));
}

}  // namespace zorivel::window

#include "window/app_icon.h"

#include <QImageReader>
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
    // Read by Qt's own PNG reader alone. Even with the format named, a reader
    // that may detect formats loads every image plugin (GIF, ICO, JPEG with
    // its library) to ask each whether it reads PNG: over a millisecond of
    // the start-up, for a picture Qt reads without them.
    loadResources();
    QImageReader reader(QStringLiteral(":/zorivel/icon.png"), "png");
    reader.setAutoDetectImageFormat(false);
    return QIcon(QPixmap::fromImage(reader.read()));
}

}  // namespace zorivel::window

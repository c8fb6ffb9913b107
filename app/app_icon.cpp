#include "app/app_icon.h"

#include <QString>

// The resources live in a static library: nothing pulls them into the
// program unless they are named once. Q_INIT_RESOURCE must stand outside any
// namespace.
static void loadResources() {
    Q_INIT_RESOURCE(zorivel);
}

QIcon appIcon() {
    loadResources();
    return QIcon(QStringLiteral(":/zorivel/icon.png"));
}

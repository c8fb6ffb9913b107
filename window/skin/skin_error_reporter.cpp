/*
 * Blocks in a nested event loop until the user closes the critical-error box.
 */
#include "window/skin/skin_error_reporter.h"

#include <QMessageBox>

namespace zorivel::skin {

void showSkinErrorBox(const QString& text) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), text, QMessageBox::Ok);
    box.exec();
}

}  // namespace zorivel::skin

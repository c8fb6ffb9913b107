#pragma once

#include <QString>
#include <functional>

namespace zorivel::skin {

// Told the text of a skin that failed to load. Tests put their own in place
// of the message box.
using SkinErrorReporter = std::function<void(const QString& text)>;

// A modal message box captioned "Error" with an error icon and an OK button.
void showSkinErrorBox(const QString& text);

}  // namespace zorivel::skin

#pragma once

#include <string>

namespace zorivel::app {

// Why the window cannot open here, or empty when it can be tried. Without a
// display Qt would abort with a long message about platform plugins; this
// says what to do instead.
std::string missingDisplay();

}  // namespace zorivel::app

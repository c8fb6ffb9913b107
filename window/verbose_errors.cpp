/*
 * Gives the window a reporter that flushes after each line; it holds err by reference, so err must
 * outlive it.
 */
#include "window/verbose_errors.h"

#include <ostream>

#include "retrieval/error_line.h"
#include "window/Unit1.h"

namespace zorivel::window {

void reportDiscardedErrors(TForm1& window, std::ostream& err) {
    window.setErrorReporter(
        [&err](std::string_view message) { err << errorLine(message) << std::flush; });
}

}  // namespace zorivel::window

/*
 * Has the window's error messages written to a stream, each flushed at once; err is held by
 * reference and must outlive the reporter.
 */
#include "app/verbose_errors.h"

#include <ostream>

#include "app/Unit1.h"
#include "app/command_line.h"
#include "app/error_line.h"

namespace zorivel::app {

void reportDiscardedErrors(TForm1& window, std::ostream& err) {
    window.setErrorReporter([&err](std::string_view message) {
        err << kProgramName << ": " << oneLine(message) << '\n' << std::flush;
    });
}

}  // namespace zorivel::app

#include "window/verbose_errors.h"

#include <ostream>

#include "window/Unit1.h"
#include "launcher/command_line.h"
#include "launcher/error_line.h"

namespace zorivel::app {

void reportDiscardedErrors(TForm1& window, std::ostream& err) {
    window.setErrorReporter([&err](std::string_view message) {
        err << kProgramName << ": " << oneLine(message) << '\n' << std::flush;
    });
}

}  // namespace zorivel::app

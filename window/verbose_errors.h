#pragma once

#include <iosfwd>

namespace zorivel::window {

class TForm1;

// For --verbose: every error the window discards is written to err as one
// line, "zorivel: <error>". The window itself shows nothing more than before.
void reportDiscardedErrors(TForm1& window, std::ostream& err);

}  // namespace zorivel::window

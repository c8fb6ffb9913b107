#pragma once

#include <iosfwd>

class TForm1;

namespace zorivel::window {

// For --verbose: every error the window discards is written to err as one
// line, "zorivel: <error>". The window itself shows nothing more than before.
void reportDiscardedErrors(TForm1& window, std::ostream& err);

}  // namespace zorivel::window

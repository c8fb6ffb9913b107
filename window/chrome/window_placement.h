#pragma once

namespace zorivel::chrome {

// Whether the program may place its own top-level windows and bring them to
// the front. Wayland leaves both to the compositor: a client's position is
// never used and asking to be activated only earns a warning.
bool programPlacesWindows();

}  // namespace zorivel::chrome

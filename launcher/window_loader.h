#pragma once

#include <string>

namespace zorivel::app {

// Loads the window module that lies beside the program (the build tree and
// the installed tree keep the same relative place) and runs the window.
// Without the module it writes why to standard error and returns 1. With
// verbose, the window writes the errors it discards to standard error.
int loadAndRunWindow(int argc, char** argv, const std::string& url, bool verbose = false);

}  // namespace zorivel::app
